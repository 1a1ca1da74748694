// Make VEK from image: images made into VEK pictures by vekconv's own
// conversion in the module, with its options; each one is saved and added
// to the gallery. A PNG is decoded by fast-png into the samples its file
// holds, expanded as vekconv's reader expands them (palette to colours,
// grey below 8 bits to 8, a colour key to alpha, 16 bits kept), so the page
// makes vekconv's bytes of it in every browser. Other images are as the
// browser decodes them, read back exactly through WebGL a tile at a time.
import { decode as decodePng } from 'fast-png';
import { download, outputPath } from './exports.js';
import { $, element, pageModule, setStatus } from './pictures.js';

/** @typedef {import('./module_seam.js').ImageSamples} ImageSamples */

const kPngSignature = [137, 80, 78, 71, 13, 10, 26, 10];

/**
 * A PNG's samples, row by row, as vekconv's reader gives them.
 * @param {Uint8Array} bytes
 * @returns {ImageSamples}
 */
function pngSamples(bytes) {
  const { width, height, depth, channels, data, palette, transparency } = decodePng(bytes);
  const keyed = !palette && transparency !== undefined && transparency.length >= channels;
  const paletteChannels = palette && palette.some((c) => c.length === 4) ? 4 : 3;
  const outChannels = palette ? paletteChannels : channels + (keyed ? 1 : 0);
  const wide = depth === 16;
  const max = 2 ** depth - 1;
  const packedRow = Math.ceil((width * channels * depth) / 8);
  /** @param {number} y @param {number} i */
  const sample = (y, i) =>
    depth >= 8
      ? data[y * width * channels + i]
      : (data[y * packedRow + ((i * depth) >> 3)] >> (8 - depth - ((i * depth) & 7))) & max;
  return {
    width,
    height,
    channels: outChannels,
    depth: wide ? 16 : 8,
    row(y, view) {
      let o = 0;
      /** @param {number} v */
      const put = (v) => {
        if (wide) view[o++] = v >> 8;
        view[o++] = v & 255;
      };
      for (let x = 0; x < width; ++x) {
        if (palette) {
          const colour = palette[sample(y, x)] || [0, 0, 0, 255];
          for (let k = 0; k < paletteChannels; ++k) put(colour[k] ?? 255);
          continue;
        }
        let transparent = keyed;
        for (let k = 0; k < channels; ++k) {
          const v = sample(y, x * channels + k);
          if (keyed && v !== /** @type {Uint16Array} */ (transparency)[k]) transparent = false;
          put(depth < 8 ? Math.round((v * 255) / max) : v);
        }
        if (keyed) put(transparent ? 0 : wide ? 65535 : 255);
      }
      return true;
    },
  };
}

/**
 * An image's pixels as the browser decodes them, without colour management
 * or premultiplied alpha: through WebGL, which keeps them exact (a 2D
 * canvas stores premultiplied colour), a tile at a time so that no texture
 * is past the browser's limit; where WebGL2 is missing, through a 2D canvas.
 * @param {File} file
 * @returns {Promise<ImageSamples>}
 */
async function browserSamples(file) {
  const settings = /** @type {const} */ ({ colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const bitmap = await createImageBitmap(file, settings);
  const { width, height } = bitmap;
  const rgba = new Uint8Array(width * height * 4);
  const gl = new OffscreenCanvas(1, 1).getContext('webgl2', { premultipliedAlpha: false });
  try {
    if (gl) {
      const most = Number(gl.getParameter(gl.MAX_TEXTURE_SIZE)) || 1024;
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      gl.bindFramebuffer(gl.FRAMEBUFFER, gl.createFramebuffer());
      for (let top = 0; top < height; top += most) {
        for (let left = 0; left < width; left += most) {
          const w = Math.min(most, width - left);
          const h = Math.min(most, height - top);
          const tile = await createImageBitmap(bitmap, left, top, w, h, settings);
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, tile);
          tile.close();
          gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
          const pixels = new Uint8Array(w * h * 4);
          gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
          const error = gl.getError();
          if (error !== gl.NO_ERROR) throw new Error(`WebGL could not read the image (error ${error})`);
          for (let y = 0; y < h; ++y)
            rgba.set(pixels.subarray(y * w * 4, (y + 1) * w * 4), ((top + y) * width + left) * 4);
        }
      }
    } else {
      const canvas = new OffscreenCanvas(width, height);
      const context = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
      context.drawImage(bitmap, 0, 0);
      rgba.set(context.getImageData(0, 0, width, height).data);
    }
  } finally {
    bitmap.close();
  }
  return {
    width,
    height,
    channels: 4,
    depth: 8,
    row: (y, view) => (view.set(rgba.subarray(y * width * 4, (y + 1) * width * 4)), true),
  };
}

/**
 * The image's samples, by fast-png for a PNG (told by its signature) and
 * by the browser for any other.
 * @param {File} file
 */
async function samplesOf(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (kPngSignature.every((b, i) => bytes[i] === b)) return pngSamples(bytes);
  return browserSamples(file);
}

/**
 * @param {File} file
 * @returns {Promise<File | null>} the VEK picture made
 */
async function makeVek(file) {
  let samples;
  try {
    samples = await samplesOf(file);
  } catch (e) {
    const big = e instanceof RangeError;
    setStatus(
      `${file.name}: ${big ? 'too big for this browser to decode' : `the browser cannot read this image (${e})`}.`,
    );
    return null;
  }
  const vek = pageModule().makeVek(samples, {
    format: Number(element('import-format', HTMLSelectElement).value),
    dither: element('import-dither', HTMLInputElement).checked,
    tooWide: /** @type {'refuse' | 'fit' | 'crop'} */ (element('import-width', HTMLSelectElement).value),
    unbroken: element('import-unbroken', HTMLInputElement).checked,
  });
  if ('failure' in vek) {
    setStatus(`${file.name}: ${vek.failure}`);
    return null;
  }
  const name = outputPath(file.name, 'vek');
  download(vek, name, 'application/octet-stream');
  setStatus(`${file.name}: made into a VEK picture, ${name}.`);
  return new File([vek], name);
}

/**
 * @param {(files: File[]) => void} addToGallery
 */
export function setUpImport(addToGallery) {
  $('import-button').addEventListener('click', () => $('import-image').click());
  $('import-image').addEventListener('change', async (e) => {
    const input = /** @type {HTMLInputElement} */ (e.target);
    const button = element('import-button', HTMLButtonElement);
    button.disabled = true;
    const made = [];
    try {
      for (const file of input.files || []) {
        const vek = await makeVek(file);
        if (vek) made.push(vek);
      }
    } finally {
      input.value = '';
      button.disabled = false;
    }
    if (made.length > 0) addToGallery(made);
  });
}
