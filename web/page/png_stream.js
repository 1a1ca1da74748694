// A PNG written a part at a time, as vekconv's outputs are made: the
// signature, the header and the palette first, then the rows compressed as
// they come (zlib, a stream of its own), each piece of the stream an IDAT
// chunk of its own, and IEND. So an output of any length is never whole in
// memory, and its parts can go on to a Blob or a ZIP as they are made.
import { Zlib } from 'fflate';
import { buf as crc32 } from 'crc-32';

const kSignature = [137, 80, 78, 71, 13, 10, 26, 10];

/**
 * One chunk: its length, type, data and the CRC of type and data.
 * @param {string} type
 * @param {Uint8Array} data
 */
function chunk(type, data) {
  const made = new Uint8Array(12 + data.length);
  const view = new DataView(made.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) made[4 + i] = type.charCodeAt(i);
  made.set(data, 8);
  view.setUint32(8 + data.length, crc32(made.subarray(4, 8 + data.length)) >>> 0);
  return made;
}

export class PngStream {
  /** @param {(part: Uint8Array<ArrayBuffer>) => void} onPart each part is the stream's own */
  constructor(onPart) {
    /** @private */
    this.onPart = onPart;
    /** @private */
    this.rowBytes = 0;
    /** @private */
    this.zlib = new Zlib({ level: 6 });
    this.zlib.ondata = (data) => {
      if (data.length > 0) this.onPart(chunk('IDAT', data));
    };
  }

  /**
   * The header: grey of `depth` bits, or palette indices where `palette`
   * holds colours (0xRRGGBB).
   * @param {{ width: number, height: number, depth: number, palette: Uint32Array | ArrayLike<number> }} shape
   */
  begin(shape) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, shape.width);
    view.setUint32(4, shape.height);
    header[8] = shape.depth;
    header[9] = shape.palette.length > 0 ? 3 : 0;
    this.rowBytes = Math.ceil((shape.width * shape.depth) / 8);
    const head = [Uint8Array.from(kSignature), chunk('IHDR', header)];
    if (shape.palette.length > 0) {
      const colours = new Uint8Array(shape.palette.length * 3);
      for (let i = 0; i < shape.palette.length; ++i) {
        const c = shape.palette[i];
        colours.set([(c >> 16) & 255, (c >> 8) & 255, c & 255], i * 3);
      }
      head.push(chunk('PLTE', colours));
    }
    for (const part of head) this.onPart(part);
  }

  /**
   * `count` rows, packed, each behind its filter byte (none).
   * @param {Uint8Array} bytes
   * @param {number} count
   */
  rows(bytes, count) {
    const filtered = new Uint8Array(count * (this.rowBytes + 1));
    for (let r = 0; r < count; ++r) {
      filtered.set(bytes.subarray(r * this.rowBytes, (r + 1) * this.rowBytes), r * (this.rowBytes + 1) + 1);
    }
    this.zlib.push(filtered, false);
  }

  end() {
    this.zlib.push(new Uint8Array(0), true);
    this.onPart(chunk('IEND', new Uint8Array(0)));
  }
}

/**
 * @typedef {object} PngJob
 * @property {number} file the module's number for the picture
 * @property {string} name
 * @property {import('./module_seam.js').OutputName} output
 * @property {{ mode?: import('./module_seam.js').ScreenMode }} choice
 */

/**
 * Makes an output of the module as a PNG, its parts handed to `onPart` as
 * they are made, and how far it is (0 to 1) to `onProgress` now and then.
 * @param {import('./module_seam.js').PageModule} module
 * @param {PngJob} job
 * @param {(part: Uint8Array<ArrayBuffer>) => void} onPart
 * @param {(done: number) => void} onProgress
 * @returns {import('./module_seam.js').Failed | null}
 */
export function makePng(module, job, onPart, onProgress) {
  const png = new PngStream(onPart);
  let height = 1;
  let done = 0;
  let told = 0;
  const failed = module.streamOutput(job.file, job.name, job.output, job.choice, {
    begin(shape) {
      height = Math.max(1, shape.height);
      png.begin(shape);
      return true;
    },
    rows(bytes, count) {
      png.rows(bytes, count);
      done += count;
      if (performance.now() - told > 100) {
        told = performance.now();
        onProgress(done / height);
      }
      return true;
    },
  });
  if (failed) return failed;
  png.end();
  onProgress(1);
  return null;
}
