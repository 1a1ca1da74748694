// A big file read a slice at a time while the viewer's run on the screen
// reads it: the page never holds it whole, and while a slice comes the run
// waits for it (the module hands control back, through Asyncify), so the
// page goes on, shows how far the reading is, and may give it up.

// A slice: a few milliseconds of the reader's work.
const kSlice = 8 * 1024 * 1024;
// Files above this size are read by slices; smaller ones whole at once.
export const kSlicedFile = 16 * 1024 * 1024;

export class FileSlices {
  /**
   * @param {File} file
   * @param {(done: number) => void} onProgress how far the reading is, from 0 to 1, before each slice
   */
  constructor(file, onProgress) {
    /** @private */
    this.file = file;
    /** @private */
    this.onProgress = onProgress;
    /** @private */
    this.start = 0;
    /** @private */
    this.bytes = new Uint8Array(0);
    /** @private */
    this.givenUp = false;
    /** Why the browser could not read a slice, if it could not. */
    this.failure = '';
  }

  /**
   * Copies the bytes at `offset` into `view` at once where the slice in
   * hand holds them (gives how many), or promises them from the next
   * slice (null once the reading is given up).
   * @param {number} offset
   * @param {Uint8Array} view
   * @returns {number | Promise<Uint8Array | null>}
   */
  copyAt(offset, view) {
    if (offset >= this.file.size) return 0;
    const at = offset - this.start;
    if (at >= 0 && at < this.bytes.length) {
      const part = this.bytes.subarray(at, Math.min(this.bytes.length, at + view.length));
      view.set(part);
      return part.length;
    }
    return this.readSlice(offset, view.length);
  }

  /**
   * @private
   * @param {number} offset
   * @param {number} count
   */
  async readSlice(offset, count) {
    if (this.givenUp) return null;
    this.onProgress(offset / this.file.size);
    const end = offset + Math.max(kSlice, count);
    let bytes;
    try {
      bytes = new Uint8Array(await this.file.slice(offset, end).arrayBuffer());
    } catch (e) {
      // The file is gone or changed: the run cannot go on.
      this.failure = String(e);
      this.givenUp = true;
    }
    if (this.givenUp || !bytes) return null;
    this.start = offset;
    this.bytes = bytes;
    return bytes.subarray(0, Math.min(count, bytes.length));
  }

  /** The reading is given up: the slice asked for next comes as null. */
  giveUp() {
    this.givenUp = true;
  }
}
