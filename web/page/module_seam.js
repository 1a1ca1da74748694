// The one way into the page's module (web/page_entry.cpp and
// web/outputs_entry.cpp): making it, handing it names and pixels, the
// viewer's run and its key wait, what the gallery shows of a file, the
// whole picture's rows, vekconv's outputs and images made into VEK
// pictures. The page and its workers call the module only through here
// (and module_raw.js, the module's raw side, which only this file uses);
// the numbers of the outputs and of the screen modes come from the module's
// own table, read once when it is made.
import { makeModule } from './module_raw.js';

/** @typedef {import('./page_side.js').PageEvent} PageEvent */
/** @typedef {import('./page_side.js').PageSide} PageSide */
/** @typedef {import('./page_side.js').VekOptions} VekOptions */
/** @typedef {import('./page_side.js').WholePicture} WholePicture */
/** @typedef {import('./page_side.js').ImageSamples} ImageSamples */
export { kModifiers } from './page_side.js';

/**
 * What the viewer says of a file for the gallery: the exit code a run
 * would end with; for a picture it shows, its format and rows; else its
 * message, and where the file shows why, the page's words on it.
 * @typedef {{ exitCode: number, format: number, rows: number, message: string, why?: string }} Facts
 */

/**
 * A screen mode of vekconv's table: its name (--screen NAME), its number,
 * the adapter the viewer finds on it and the size of its screen.
 * @typedef {{ name: string, number: number, adapter: number, width: number, height: number }} ScreenMode
 */

/**
 * The outputs of vekconv's table that the page makes, by their names there.
 * @typedef {'png' | 'vek' | 'thumbnail' | 'screen'} OutputName
 */

/**
 * An output's samples, packed as PNG packs samples of their depth (the
 * levels in 2 bits, palette indices in 4, greys in 8), and the palette's
 * colours as [red, green, blue] where it has one.
 * @typedef {{ width: number, height: number, depth: number, data: Uint8Array<ArrayBuffer>, palette?: number[][] }} PackedImage
 */

/** @typedef {{ failure: string }} Failed */

/** @typedef {import('./module_raw.js').RawModule} RawModule */
/** @typedef {import('./module_raw.js').RowReceiver} RowReceiver */

// vekshow_make_vek's word for an image too wide.
const kTooWide = { refuse: 0, fit: 1, crop: 2 };

/**
 * Makes the module over `side`: from the wasm's bytes (the page, which
 * carries them) or from the page's compiled wasm (a worker).
 * @param {PageSide} side
 * @param {Uint8Array | WebAssembly.Module} wasm
 * @returns {Promise<PageModule>}
 */
export async function loadModule(side, wasm) {
  /** @type {import('./module_raw.js').CallSlots} */
  const slots = { receiver: null, sampleRow: null, digest: null };
  return new PageModule(await makeModule(side, slots, wasm), slots);
}

export class PageModule {
  /**
   * @param {RawModule} raw
   * @param {import('./module_raw.js').CallSlots} slots
   */
  constructor(raw, slots) {
    /** @readonly the raw side and the call's slots, for the seam's parts (module_survey.js) */
    this.raw = raw;
    this.slots = slots;
    /**
     * The run of the viewer that waits for a key, if one does.
     * @private
     * @type {Promise<number> | null}
     */
    this.run = null;
    /**
     * vekconv's outputs: name to number.
     * @private
     * @type {Map<string, number>}
     */
    this.outputs = new Map();
    for (let i = 0; raw._vekshow_output_kind_name(i); ++i) {
      this.outputs.set(raw.UTF8ToString(raw._vekshow_output_kind_name(i)), raw._vekshow_output_kind_target(i));
    }
    /**
     * Each mode's sixteen colours, kept in the module for the screen view,
     * by the mode's number.
     * @private
     * @type {number[]}
     */
    this.palettes = [];
    /** @type {readonly ScreenMode[]} the table's order; the first is vekconv's default */
    this.screenModes = Object.freeze(this.readScreenModes());
  }

  /** @private */
  readScreenModes() {
    const raw = this.raw;
    const modes = [];
    for (let i = 0; raw._vekshow_screen_mode_name(i); ++i) {
      const palette = raw._malloc(16 * 4);
      raw._vekshow_screen_mode_palette(i, palette);
      this.palettes.push(palette);
      modes.push(
        Object.freeze({
          name: raw.UTF8ToString(raw._vekshow_screen_mode_name(i)),
          number: i,
          adapter: raw._vekshow_screen_mode_adapter(i),
          width: raw._vekshow_screen_mode_width(i),
          height: raw._vekshow_screen_mode_height(i),
        }),
      );
    }
    return modes;
  }

  /** True while a run of the viewer waits for a key: the module takes no other call then. */
  get running() {
    return this.run !== null;
  }

  /** Settles once no run waits. */
  async idle() {
    while (this.run) await this.run.catch(() => 0);
  }

  /** @private */
  refuseWhileRunning() {
    if (this.run) throw new Error('the viewer waits for a key: the module takes no other call now');
  }

  /**
   * Calls `call` with the address and length of `name` as code points in
   * the module. The module takes its copy at once, but a run that waits for
   * a key is still in the call: the buffer is given back once the call has
   * ended.
   * @template T
   * @private
   * @param {string} name
   * @param {(at: number, length: number) => T} call
   * @returns {T}
   */
  withName(name, call) {
    const raw = this.raw;
    const points = Array.from(name, (c) => /** @type {number} */ (c.codePointAt(0)));
    const at = raw._malloc(4 * points.length + 4);
    raw.HEAPU32.set(points, at >> 2);
    let result;
    try {
      result = call(at, points.length);
    } catch (e) {
      raw._free(at);
      throw e;
    }
    if (result instanceof Promise) return /** @type {T} */ (result.finally(() => raw._free(at)));
    raw._free(at);
    return result;
  }

  /**
   * @private
   * @param {OutputName} output
   */
  outputNumber(output) {
    const number = this.outputs.get(output);
    if (number === undefined) throw new Error(`the module has no output "${output}"`);
    return number;
  }

  /** @private */
  failure() {
    return this.raw.UTF8ToString(this.raw._vekshow_failure());
  }

  /**
   * Runs the viewer on `file`, given `name`, on the screen of `mode`, until
   * a key ends it; gives the exit code.
   * @param {ScreenMode} mode
   * @param {number} file
   * @param {string} name
   * @returns {Promise<number>}
   */
  async viewScreen(mode, file, name) {
    this.refuseWhileRunning();
    const palette = this.palettes[mode.number];
    const run = this.withName(name, (at, length) =>
      this.raw.ccall(
        'vekshow_view_screen',
        'number',
        ['number', 'number', 'number', 'number', 'number'],
        [mode.adapter, palette, file, at, length],
        { async: true },
      ),
    );
    this.run = run;
    try {
      return await run;
    } finally {
      this.run = null;
    }
  }

  /**
   * What the gallery shows of `file`, given `name`.
   * @param {number} file
   * @param {string} name
   * @returns {Facts}
   */
  describe(file, name) {
    this.refuseWhileRunning();
    const raw = this.raw;
    const facts = raw._malloc(3 * 8);
    try {
      this.withName(name, (at, length) => raw._vekshow_describe_file(file, at, length, facts));
      const f = raw.HEAPF64.subarray(facts >> 3, (facts >> 3) + 3);
      const textAt = raw._vekshow_verdict_text() >> 2;
      const text = raw.HEAPU32.subarray(textAt, textAt + raw._vekshow_verdict_length());
      const whyAt = raw._vekshow_why_text() >> 2;
      const why = String.fromCodePoint(...raw.HEAPU32.subarray(whyAt, whyAt + raw._vekshow_why_length()));
      return { exitCode: f[0], format: f[1], rows: f[2], message: String.fromCodePoint(...text).trim(), why };
    } finally {
      raw._free(facts);
    }
  }

  /**
   * An output of vekconv's table made of `file`, given `name`: the screen
   * of `choice.mode` (by default the table's first), the thumbnail of
   * `choice.size`; its rows handed to `receiver` a stretch at a time as
   * they are made. Gives null once all are handed over.
   * @param {number} file
   * @param {string} name
   * @param {OutputName} output
   * @param {{ mode?: ScreenMode, size?: number }} choice
   * @param {RowReceiver} receiver
   * @returns {Failed | null}
   */
  streamOutput(file, name, output, choice, receiver) {
    this.refuseWhileRunning();
    const raw = this.raw;
    const target = this.outputNumber(output);
    this.slots.receiver = receiver;
    try {
      const made = this.withName(name, (at, length) =>
        raw._vekshow_make_output(file, target, choice.mode?.number ?? 0, choice.size ?? 0, at, length),
      );
      return made ? null : { failure: this.failure() };
    } finally {
      this.slots.receiver = null;
    }
  }

  /**
   * The same output whole, for the small ones (the thumbnail, the screen).
   * @param {number} file
   * @param {string} name
   * @param {OutputName} output
   * @param {{ mode?: ScreenMode, size?: number }} [choice]
   * @returns {PackedImage | Failed}
   */
  makeOutput(file, name, output, choice = {}) {
    /** @type {PackedImage} */
    const image = { width: 0, height: 0, depth: 8, data: new Uint8Array(0) };
    /** @type {Uint8Array[]} */
    const parts = [];
    const failed = this.streamOutput(file, name, output, choice, {
      begin(shape) {
        Object.assign(image, { width: shape.width, height: shape.height, depth: shape.depth });
        if (shape.palette.length > 0) image.palette = paletteColours(shape.palette);
        return true;
      },
      rows(bytes) {
        parts.push(bytes.slice());
        return true;
      },
    });
    if (failed) return failed;
    image.data = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    parts.reduce((at, part) => (image.data.set(part, at), at + part.length), 0);
    return image;
  }

  /**
   * Calls `call` with `text` as UTF-8 in the module, ended by a zero.
   * @template T
   * @private
   * @param {string} text
   * @param {(at: number) => T} call
   */
  withUtf8(text, call) {
    this.refuseWhileRunning();
    const raw = this.raw;
    const utf8 = new TextEncoder().encode(text);
    const at = raw._malloc(utf8.length + 1);
    raw.HEAPU8.set(utf8, at);
    raw.HEAPU8[at + utf8.length] = 0;
    try {
      return call(at);
    } finally {
      raw._free(at);
    }
  }

  /**
   * The name of `output` made of a file named `name` (without its folder),
   * as vekconv names its outputs; a screen's name tells its `mode`.
   * @param {string} name
   * @param {OutputName} output
   * @param {ScreenMode} [mode]
   * @returns {string}
   */
  outputName(name, output, mode) {
    const target = this.outputNumber(output);
    return this.withUtf8(name, (at) =>
      this.raw.UTF8ToString(this.raw._vekshow_output_name(at, target, mode ? mode.number : -1)),
    );
  }

  /**
   * Whether vekconv's walk through a folder (-o) takes the file at `path`
   * below the folder ('/' between its parts).
   * @param {string} path
   */
  walkTakes(path) {
    return this.withUtf8(path, (at) => this.raw._vekshow_walk_takes(at) !== 0);
  }

  /**
   * A VEK picture of an image's samples, as vekconv makes one: the module
   * takes the rows one at a time, so the image never stands in its memory.
   * @param {ImageSamples} image
   * @param {VekOptions} options
   * @returns {Uint8Array<ArrayBuffer> | Failed}
   */
  makeVek(image, options) {
    this.refuseWhileRunning();
    const raw = this.raw;
    const { format, dither, tooWide, unbroken } = options;
    this.slots.sampleRow = image.row;
    let made;
    try {
      made = raw._vekshow_make_vek(
        image.width,
        image.height,
        image.channels,
        image.depth,
        format,
        dither ? 1 : 0,
        kTooWide[tooWide],
        unbroken ? 1 : 0,
      );
    } finally {
      this.slots.sampleRow = null;
    }
    if (!made) return { failure: this.failure() };
    const bytes = raw._vekshow_vek_bytes();
    return raw.HEAPU8.slice(bytes, bytes + raw._vekshow_vek_length());
  }

  /**
   * Reads `file` once whole, for its rows; null when it reads as no
   * picture.
   * @param {number} file
   * @returns {WholePicture | null}
   */
  wholePicture(file) {
    this.refuseWhileRunning();
    const raw = this.raw;
    if (!raw._vekshow_index_picture(file)) return null;
    const width = raw._vekshow_picture_width(file);
    return {
      width,
      height: raw._vekshow_picture_height(file),
      rows: (first, count) => {
        this.refuseWhileRunning();
        const at = raw._malloc(count * width);
        try {
          if (!raw._vekshow_picture_rows(file, first, count, at)) return null;
          return raw.HEAPU8.slice(at, at + count * width);
        } finally {
          raw._free(at);
        }
      },
      forget: () => {
        this.refuseWhileRunning();
        raw._vekshow_forget_picture(file);
      },
    };
  }
}

/** @param {Uint32Array} colours 0xRRGGBB, as [red, green, blue] */
export function paletteColours(colours) {
  return [...colours].map((c) => [(c >> 16) & 255, (c >> 8) & 255, c & 255]);
}
