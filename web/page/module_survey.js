// The seam's part for the survey of the gallery and for archives read as
// folders (web/module/survey_entry.cpp): the report of vekconv --report and
// the sheet of vekconv --contact-sheet, made of the files handed in one by
// one, the pixels' SHA-256 filled by @noble/hashes a stretch at a time; and
// vekconv's rules of archives, asked member by member. Like module_seam.js,
// it alone touches those raw exports.
import { sha256 } from '@noble/hashes/sha2.js';

/** @typedef {import('./module_seam.js').PageModule} PageModule */
/** @typedef {import('./module_raw.js').RawModule} RawModule */
/** @typedef {import('./module_raw.js').RowReceiver} RowReceiver */

/**
 * A file of the survey: the report's name for it (a path, or
 * ARCHIVE:MEMBER), the name the viewer would be given (its path, or a
 * member's in the folder its archive unpacks as), its size and time
 * (seconds since 1970; null where it has none).
 * @typedef {{ file: string, viewerName: string, size: number, modified: number | null }} SurveyedFile
 */

/**
 * Calls `call` with each of `texts` as UTF-8 in the module, ended by a
 * zero, and gives them back after.
 * @template T
 * @param {RawModule} raw
 * @param {string[]} texts
 * @param {(...at: number[]) => T} call
 * @returns {T}
 */
function withTexts(raw, texts, call) {
  const encoder = new TextEncoder();
  const places = texts.map((text) => {
    const utf8 = encoder.encode(text);
    const at = raw._malloc(utf8.length + 1);
    raw.HEAPU8.set(utf8, at);
    raw.HEAPU8[at + utf8.length] = 0;
    return at;
  });
  try {
    return call(...places);
  } finally {
    for (const at of places) raw._free(at);
  }
}

/** A SHA-256 a stretch at a time, begun afresh at each end. */
function pixelDigest() {
  let hash = sha256.create();
  return {
    /** @param {Uint8Array} bytes */
    add: (bytes) => hash.update(bytes),
    end() {
      const digest = hash.digest();
      hash = sha256.create();
      return digest;
    },
  };
}

export class Survey {
  /**
   * A survey begun afresh in `module`; with a sheet of `cells` cells in
   * `columns` columns, whose rows go to `receiver` as they are drawn.
   * @param {PageModule} module
   * @param {{ columns: number, cells: number, receiver: RowReceiver } | null} sheet
   */
  constructor(module, sheet) {
    /** @private */
    this.raw = module.raw;
    /** @private */
    this.slots = module.slots;
    /** @private */
    this.receiver = sheet ? sheet.receiver : null;
    this.raw._vekshow_survey_begin(sheet ? sheet.columns : 0, sheet ? sheet.cells : 0);
  }

  /**
   * @private
   * @param {() => number} call
   * @returns {string | null} the failure's words, or null
   */
  drawing(call) {
    this.slots.receiver = this.receiver;
    this.slots.digest = pixelDigest();
    try {
      return call() ? null : this.raw.UTF8ToString(this.raw._vekshow_failure());
    } finally {
      this.slots.receiver = null;
      this.slots.digest = null;
    }
  }

  /**
   * Looks at the module's `file`; its pixels digested for a report.
   * @param {number} file
   * @param {SurveyedFile} surveyed
   * @param {boolean} digest
   */
  look(file, surveyed, digest) {
    const { size, modified } = surveyed;
    return this.drawing(() =>
      withTexts(this.raw, [surveyed.file, surveyed.viewerName], (name, viewer) =>
        this.raw._vekshow_survey_look(
          file,
          name,
          viewer,
          size,
          modified === null ? 0 : 1,
          modified ?? 0,
          digest ? 1 : 0,
        ),
      ),
    );
  }

  /**
   * A member of an archive that was not unpacked, for `reason`.
   * @param {SurveyedFile} surveyed
   * @param {string} reason
   */
  refused(surveyed, reason) {
    return this.drawing(() =>
      withTexts(this.raw, [surveyed.file, surveyed.viewerName, reason], (name, viewer, why) =>
        this.raw._vekshow_survey_refused(name, viewer, why),
      ),
    );
  }

  /** After the last file: the rest of the sheet. */
  end() {
    return this.drawing(() => this.raw._vekshow_survey_end());
  }

  /** @private @param {number} at */
  text(at) {
    return new TextDecoder().decode(this.raw.HEAPU8.subarray(at, at + this.raw._vekshow_survey_text_length()));
  }

  /** The report as vekconv's CSV. */
  csv() {
    return this.text(this.raw._vekshow_survey_csv());
  }

  /** The report's summary line, as vekconv prints it. */
  summary() {
    return this.text(this.raw._vekshow_survey_summary());
  }
}

/** @param {PageModule} module vekconv's number of columns of a sheet in PNG */
export function sheetColumns(module) {
  return module.raw._vekshow_sheet_columns();
}

/** What vekconv does with a member, by the module's numbers. */
export const kMemberSteps = /** @type {const} */ (['pass', 'refuse', 'picture', 'archive']);
/** What an archive's header says a member is, by the module's numbers (MemberType). */
export const kMemberTypes = Object.freeze({ folder: 0, plain: 1, symbolicLink: 2, hardLink: 3, other: 4 });
/** vekconv's words while archives are read, by the module's numbers. */
const kWords = Object.freeze({ tooBig: 0, total: 1, damagedMember: 2, unreadable: 3, damaged: 4 });

/** vekconv's rules of archives, as its core holds them. */
export class ArchiveRules {
  /** @param {PageModule} module */
  constructor(module) {
    /** @private */
    this.raw = module.raw;
    const raw = this.raw;
    /** code page 437's characters, by their bytes */
    this.codePage437 = Array.from({ length: 256 }, (_, byte) => String.fromCodePoint(raw._vekshow_code_page_437(byte)));
  }

  /**
   * Which of vekconv's limits a member's next `more` unpacked bytes pass,
   * `member` of its own unpacked so far and `total` of the run's (the
   * member's among them): the member's own, the total, or none.
   * @param {number} member
   * @param {number} total
   * @param {number} more
   * @returns {'' | 'member' | 'total'}
   */
  limitPassed(member, total, more) {
    return /** @type {const} */ (['', 'member', 'total'])[this.raw._vekshow_limit_passed(member, total, more)];
  }

  /**
   * Whether vekconv reads the file at `path` as an archive: handed in by
   * itself (`head` its first bytes), or found in a folder (`head` null,
   * `path` below the folder).
   * @param {string} path
   * @param {Uint8Array | null} head
   */
  readsAsArchive(path, head) {
    const raw = this.raw;
    const bytes = head ?? new Uint8Array(0);
    const at = raw._malloc(bytes.length + 1);
    raw.HEAPU8.set(bytes, at);
    try {
      return withTexts(raw, [path], (p) => raw._vekshow_reads_as_archive(p, head ? 1 : 0, at, bytes.length)) !== 0;
    } finally {
      raw._free(at);
    }
  }

  /**
   * The step vekconv takes with the member named `name` of `type` and
   * `size`, in an archive `depth` deep: its path, or why it is refused.
   * @param {string} name
   * @param {number} type
   * @param {number} size
   * @param {number} depth
   * @returns {{ step: typeof kMemberSteps[number], path: string, why: string }}
   */
  stepOf(name, type, size, depth) {
    const raw = this.raw;
    const step = kMemberSteps[withTexts(raw, [name], (at) => raw._vekshow_member_step(at, type, size, depth))];
    return {
      step,
      path: raw.UTF8ToString(raw._vekshow_member_path()),
      why: step === 'refuse' ? raw.UTF8ToString(raw._vekshow_failure()) : '',
    };
  }

  /**
   * vekconv's words while archives are read.
   * @param {keyof typeof kWords} which
   * @param {string} [what] the member's path, or the reading's own words
   */
  words(which, what = '') {
    const raw = this.raw;
    return withTexts(raw, [what], (at) => raw.UTF8ToString(raw._vekshow_archive_words(kWords[which], at)));
  }

  /**
   * The names of an archive's members (shown in the lines and the
   * report, and the folder the viewer would find them in): of the archive
   * at `path`, or of the member at `path` of the archive `outer`.
   * @param {string} path
   * @param {{ shown: string, viewer: string }} [outer]
   */
  namesOf(path, outer) {
    const raw = this.raw;
    const shown = withTexts(raw, [outer ? outer.shown : '', outer ? outer.viewer : '', path], (s, v, p) =>
      raw.UTF8ToString(raw._vekshow_archive_names(s, v, p)),
    );
    return { shown, viewer: raw.UTF8ToString(raw._vekshow_archive_viewer()) };
  }
}
