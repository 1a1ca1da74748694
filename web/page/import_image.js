// Make VEK from image: a PNG, JPEG, GIF or WebP image made into a VEK
// picture by vekconv's own conversion in the module, with its options.
import { download, outputPath } from './exports.js';
import { $, element, pageModule, setStatus } from './pictures.js';

/** @typedef {{ width: number, height: number, rgba: Uint8Array }} Pixels */

/**
 * An image's pixels as the file holds them: decoded without colour
 * management or premultiplied alpha, and read through WebGL, which keeps
 * them exact (a 2D canvas stores premultiplied colour).
 * @param {File} file
 * @returns {Promise<Pixels>}
 */
async function exactPixels(file) {
  const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const gl = canvas.getContext('webgl2', { premultipliedAlpha: false });
  if (gl) {
    const texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
    const framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    const rgba = new Uint8Array(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
    bitmap.close();
    return { width, height, rgba };
  }
  const context = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return { width, height, rgba: new Uint8Array(context.getImageData(0, 0, width, height).data.buffer) };
}

/** @param {File} file */
async function makeVek(file) {
  let pixels;
  try {
    pixels = await exactPixels(file);
  } catch {
    setStatus(`${file.name}: the browser cannot read this image.`);
    return;
  }
  const vek = pageModule().makeVek(pixels.rgba, pixels.width, pixels.height, {
    format: Number(element('import-format', HTMLSelectElement).value),
    dither: element('import-dither', HTMLInputElement).checked,
    tooWide: /** @type {'refuse' | 'fit' | 'crop'} */ (element('import-width', HTMLSelectElement).value),
    unbroken: element('import-unbroken', HTMLInputElement).checked,
  });
  if ('failure' in vek) {
    setStatus(`${file.name}: ${vek.failure}`);
    return;
  }
  download(vek, outputPath(file.name, 'vek'), 'application/octet-stream');
  setStatus(`${file.name}: made into a VEK picture.`);
}

export function setUpImport() {
  $('import-button').addEventListener('click', () => $('import-image').click());
  $('import-image').addEventListener('change', async (e) => {
    const input = /** @type {HTMLInputElement} */ (e.target);
    for (const file of input.files || []) await makeVek(file);
    input.value = '';
  });
}
