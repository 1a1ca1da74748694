// The page's module as emscripten makes it: its raw exports and memory,
// and the object its calls find on the page (Module.page). Only the seam
// (module_seam.js) uses this.

/** @typedef {import('./module_seam.js').PageSide} PageSide */

/**
 * The module as emscripten makes it: the entry files' exports, with a
 * leading underscore, and the runtime's views of its memory. Addresses are
 * numbers; texts come back as the addresses of their characters.
 * @typedef {object} RawModule
 * @property {Uint8Array<ArrayBuffer>} HEAPU8
 * @property {Uint32Array<ArrayBuffer>} HEAPU32
 * @property {Float64Array<ArrayBuffer>} HEAPF64
 * @property {(at: number) => string} UTF8ToString
 * @property {(name: string, returns: string, args: string[], values: number[], options: { async: true }) => Promise<number>} ccall
 * @property {(size: number) => number} _malloc
 * @property {(at: number) => void} _free
 * @property {(index: number) => number} _vekshow_output_kind_name 0 past the table's end
 * @property {(index: number) => number} _vekshow_output_kind_target
 * @property {(index: number) => number} _vekshow_screen_mode_name 0 past the table's end
 * @property {(index: number) => number} _vekshow_screen_mode_adapter
 * @property {(index: number) => number} _vekshow_screen_mode_width
 * @property {(index: number) => number} _vekshow_screen_mode_height
 * @property {(index: number, palette: number) => void} _vekshow_screen_mode_palette
 * @property {(file: number, name: number, length: number, facts: number) => void} _vekshow_describe_file
 * @property {() => number} _vekshow_verdict_text
 * @property {() => number} _vekshow_verdict_length
 * @property {(file: number) => number} _vekshow_index_picture
 * @property {(file: number) => number} _vekshow_picture_width
 * @property {(file: number) => number} _vekshow_picture_height
 * @property {(file: number, first: number, count: number, levels: number) => number} _vekshow_picture_rows
 * @property {(file: number) => void} _vekshow_forget_picture
 * @property {() => number} _vekshow_why_text
 * @property {() => number} _vekshow_why_length
 * @property {(file: number, target: number, mode: number, size: number, name: number, length: number) => number} _vekshow_make_output rows to Module.page.imageBegins, imageRows
 * @property {() => number} _vekshow_failure
 * @property {(width: number, height: number, channels: number, depth: number, format: number, dither: number, fit: number, unbroken: number) => number} _vekshow_make_vek rows from Module.page.sampleRow
 * @property {() => number} _vekshow_vek_bytes
 * @property {() => number} _vekshow_vek_length
 * @property {(name: number, target: number, mode: number) => number} _vekshow_output_name
 * @property {(name: number) => number} _vekshow_walk_takes
 * @property {(columns: number, cells: number) => void} _vekshow_survey_begin a sheet's rows to Module.page.imageBegins, imageRows
 * @property {() => number} _vekshow_sheet_columns
 * @property {(file: number, name: number, viewerName: number, size: number, hasTime: number, modified: number, digest: number) => number} _vekshow_survey_look the digest through Module.page.digestAdd, digestEnd
 * @property {(name: number, viewerName: number, reason: number) => number} _vekshow_survey_refused
 * @property {() => number} _vekshow_survey_end
 * @property {() => number} _vekshow_survey_csv
 * @property {() => number} _vekshow_survey_summary
 * @property {() => number} _vekshow_survey_text_length
 * @property {(member: number, total: number, more: number) => number} _vekshow_limit_passed
 * @property {(path: number, named: number, head: number, size: number) => number} _vekshow_reads_as_archive
 * @property {(raw: number, type: number, size: number, depth: number) => number} _vekshow_member_step
 * @property {() => number} _vekshow_member_path
 * @property {(which: number, what: number) => number} _vekshow_archive_words
 * @property {(outerShown: number, outerViewer: number, path: number) => number} _vekshow_archive_names
 * @property {() => number} _vekshow_archive_viewer
 * @property {(byte: number) => number} _vekshow_code_page_437
 */

/**
 * Where the rows of an output go while the module makes it: its shape,
 * then its packed rows a stretch at a time (the view is the module's
 * memory, valid only during the call). False from either stops the making.
 * @typedef {object} RowReceiver
 * @property {(shape: { width: number, height: number, depth: number, palette: Uint32Array }) => boolean} begin
 * @property {(bytes: Uint8Array, count: number) => boolean} rows
 */

/**
 * The calls of the module that last only as long as one call of the seam:
 * the receiver of an output's rows, and the source of an image's rows
 * (copies row `y`'s samples into `view`), and the digest of a picture's
 * levels (a stretch added at a time; its end gives the 32 bytes and starts
 * afresh).
 * @typedef {{ receiver: RowReceiver | null, sampleRow: ((y: number, view: Uint8Array) => boolean) | null, digest: PixelDigest | null }} CallSlots
 */

/** @typedef {{ add: (bytes: Uint8Array) => void, end: () => Uint8Array }} PixelDigest */

/** @typedef {(settings: object) => Promise<RawModule>} ModuleFactory */

// The kinds of text the module hands Module.page.text, in the order of its
// numbers.
const kTextKinds = /** @type {const} */ (['write', 'clear', 'writeOutput', 'name']);

// The factory the module's script (emscripten's) leaves behind.
function moduleFactory() {
  const factory = Reflect.get(globalThis, 'VekshowModule');
  if (typeof factory !== 'function') throw new Error('the module script is missing');
  return /** @type {ModuleFactory} */ (factory);
}

/**
 * Module.page: the side as the module's calls find it.
 * @param {PageSide} side
 * @param {CallSlots} slots
 */
function moduleSide(side, slots) {
  return {
    /**
     * @param {number} width
     * @param {number} height
     * @param {number} depth
     * @param {Uint32Array} palette
     */
    imageBegins: (width, height, depth, palette) => !!slots.receiver?.begin({ width, height, depth, palette }),
    /** @param {Uint8Array} bytes @param {number} count */
    imageRows: (bytes, count) => !!slots.receiver?.rows(bytes, count),
    /** @param {number} y @param {Uint8Array} view */
    sampleRow: (y, view) => !!slots.sampleRow?.(y, view),
    /** @param {Uint8Array} bytes */
    digestAdd: (bytes) => slots.digest?.add(bytes),
    digestEnd: () => slots.digest?.end() ?? new Uint8Array(32),
    /** @type {PageSide['show']} */
    show: (rgba, width, height) => side.show(rgba, width, height),
    hide: () => side.hide(),
    /** @param {number} kind @param {string} text */
    text(kind, text) {
      const which = kTextKinds[kind];
      if (which === 'clear') side.clear();
      else if (which) side[which](text);
    },
    takeEvent: () => side.takeEvent(),
    awaitEvent: () => side.awaitEvent(),
    /** @type {PageSide['fileSize']} */
    fileSize: (file) => side.fileSize(file),
    /** @type {PageSide['copyAt']} */
    copyAt: (file, offset, view) => side.copyAt(file, offset, view),
    // The bytes copyAt promised, which the module waits for.
    /** @type {Promise<Uint8Array | null> | null} */
    promised: null,
  };
}

/**
 * The module over `side`, made from the wasm's bytes or from the compiled
 * wasm (loadModule).
 * @param {PageSide} side
 * @param {CallSlots} slots
 * @param {Uint8Array | WebAssembly.Module} wasm
 * @returns {Promise<RawModule>}
 */
export function makeModule(side, slots, wasm) {
  const settings =
    wasm instanceof WebAssembly.Module
      ? {
          /**
           * @param {WebAssembly.Imports} imports
           * @param {(instance: WebAssembly.Instance, module: WebAssembly.Module) => void} done
           */
          instantiateWasm(imports, done) {
            WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
            return {};
          },
        }
      : { wasmBinary: wasm };
  return moduleFactory()({ page: moduleSide(side, slots), ...settings });
}
