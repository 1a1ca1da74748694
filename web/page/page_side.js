// What the module asks of the page while it runs, and the events it takes
// (module_seam.js hands them over; module_raw.js sets them up as
// Module.page).

/**
 * A key pressed on the page, as the browser names it, or a tap or click on
 * the screen (the module's PageKeyEvent).
 * @typedef {object} PageEvent
 * @property {boolean} [tap]
 * @property {string} [place] KeyboardEvent.code: "KeyA", "ArrowUp", "F1"
 * @property {string} [keyName] KeyboardEvent.key where it names a key ("Enter"), else empty
 * @property {number} [typed] the one character the key types, as a code point; 0 for a name
 * @property {number} [modifiers] the bits of kModifiers
 */

/** The modifiers of a PageEvent, as the module reads their bits. */
export const kModifiers = Object.freeze({ shift: 1, ctrl: 2, alt: 4, meta: 8 });

/**
 * What the module asks of the page while it runs: the screen, the console,
 * the events, and the files handed in (each by the page's number for it).
 * @typedef {object} PageSide
 * @property {(rgba: Uint8Array, width: number, height: number) => void} show the screen as RGBA bytes, row by row
 * @property {() => void} hide
 * @property {(caption: string) => void} name the picture's name as the viewer holds it
 * @property {(text: string) => void} write the console's characters; lines end in CR LF
 * @property {() => void} clear the console made afresh
 * @property {(text: string) => void} writeOutput the process's standard output
 * @property {() => PageEvent | null} takeEvent the next waiting event, without waiting
 * @property {() => Promise<void>} awaitEvent settles once an event waits
 * @property {(file: number) => number} fileSize
 * @property {(file: number, offset: number, view: Uint8Array) => number | Promise<Uint8Array | null>} copyAt copies the file's bytes from `offset` into `view` and gives how many; or, in the screen's run only, promises the bytes (null: the run is given up)
 */

/**
 * vekconv's options for an image made into a VEK picture.
 * @typedef {object} VekOptions
 * @property {number} format 1 to 5, or 0 for the smallest that holds the width
 * @property {boolean} dither
 * @property {'refuse' | 'fit' | 'crop'} tooWide what to do with an image wider than the format
 * @property {boolean} unbroken
 */

/**
 * A picture read once whole (PictureIndex), whose rows are read again as
 * they are needed.
 * @typedef {object} WholePicture
 * @property {number} width
 * @property {number} height
 * @property {(first: number, count: number) => Uint8Array | null} rows the rows' levels, `width` bytes a row
 * @property {() => void} forget
 */

/**
 * An image's samples as the page decoded them: `channels` a pixel (grey,
 * grey and alpha, RGB, RGBA) of `depth` 8 or 16 bits; `row(y, view)`
 * copies row y's samples into `view` (16-bit ones big-endian) and says
 * whether it could.
 * @typedef {{ width: number, height: number, channels: number, depth: number, row: (y: number, view: Uint8Array) => boolean }} ImageSamples
 */
