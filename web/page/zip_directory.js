// A ZIP's directory, read from the archive's end as a reader that can seek
// reads it (vekconv's libarchive does): each member's name as its bytes, its
// kind (a folder, a plain file, a link, anything else: the directory's
// attributes of the system that made it), its sizes, time and place. fflate
// unpacks the members' bytes (zip_worker.js); its own reading of ZIPs wants
// the whole archive in memory and tells nothing of links, so the directory
// is read here. Every number of it is outside input: one that points past
// the archive ends the reading as damaged, never beyond it.
import { kMemberTypes } from './module_survey.js';

/**
 * The archive's bytes, read where they are asked for.
 * @typedef {{ size: number, read: (offset: number, length: number) => Uint8Array }} ZipSource
 */

/**
 * A member as the directory gives it.
 * @typedef {object} ZipEntry
 * @property {Uint8Array} name its bytes
 * @property {boolean} utf8 the name is UTF-8 (its flag); else code page 437
 * @property {number} type kMemberTypes's number
 * @property {boolean} encrypted
 * @property {number} method 0 stored, 8 deflated
 * @property {number} crc
 * @property {number} packed its bytes in the archive
 * @property {number} size its bytes unpacked
 * @property {number} offset of its local header
 * @property {number} modified milliseconds since 1970
 */

/** A ZIP that cannot be read as one: `message` says why. */
export class ZipDamage extends Error {}

const kEnd = 0x06054b50;
const kEnd64 = 0x06064b50;
const kEnd64Locator = 0x07064b50;
const kCentral = 0x02014b50;
const kLocal = 0x04034b50;

/** @param {Uint8Array} bytes */
function view(bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

/** @param {DataView} v @param {number} at */
function u64(v, at) {
  return v.getUint32(at, true) + v.getUint32(at + 4, true) * 2 ** 32;
}

/**
 * `length` bytes at `offset`, all within the archive.
 * @param {ZipSource} source
 * @param {number} offset
 * @param {number} length
 * @param {string} what
 */
function within(source, offset, length, what) {
  if (offset < 0 || length < 0 || offset + length > source.size)
    throw new ZipDamage(`${what} lies past the archive's end`);
  const bytes = source.read(offset, length);
  if (bytes.length !== length) throw new ZipDamage(`${what} could not be read`);
  return bytes;
}

/**
 * The end of the directory: where the directory stands and how many
 * members it lists, from ZIP64's record where the plain one has no room.
 * @param {ZipSource} source
 */
function directoryEnd(source) {
  const tailLength = Math.min(source.size, 22 + 0xffff);
  const tail = within(source, source.size - tailLength, tailLength, 'the end of the directory');
  const t = view(tail);
  let at = -1;
  for (let i = tail.length - 22; i >= 0 && at < 0; --i) if (t.getUint32(i, true) === kEnd) at = i;
  if (at < 0) throw new ZipDamage('no end of a ZIP directory');
  let count = t.getUint16(at + 10, true);
  let length = t.getUint32(at + 12, true);
  let offset = t.getUint32(at + 16, true);
  const endAt = source.size - tailLength + at;
  if ((count === 0xffff || length === 0xffffffff || offset === 0xffffffff) && endAt >= 20) {
    const locator = view(within(source, endAt - 20, 20, "ZIP64's locator"));
    if (locator.getUint32(0, true) === kEnd64Locator) {
      const end64 = view(within(source, u64(locator, 8), 56, "ZIP64's end of the directory"));
      if (end64.getUint32(0, true) !== kEnd64) throw new ZipDamage("ZIP64's end of the directory is damaged");
      count = u64(end64, 32);
      length = u64(end64, 40);
      offset = u64(end64, 48);
    }
  }
  return { count, length, offset };
}

/**
 * The extra fields' ZIP64 sizes and offset (for those the plain fields
 * have no room for) and the time in seconds of "UT", where they stand.
 * @param {Uint8Array} extra
 * @param {{ size: number, packed: number, offset: number }} entry
 */
function readExtra(extra, entry) {
  const e = view(extra);
  let seconds = null;
  for (let at = 0; at + 4 <= extra.length;) {
    const id = e.getUint16(at, true);
    const length = e.getUint16(at + 2, true);
    const end = Math.min(extra.length, at + 4 + length);
    let field = at + 4;
    if (id === 0x0001) {
      for (const key of /** @type {const} */ (['size', 'packed', 'offset'])) {
        if (entry[key] !== 0xffffffff || field + 8 > end) continue;
        entry[key] = u64(e, field);
        field += 8;
      }
    } else if (id === 0x5455 && length >= 5 && (e.getUint8(field) & 1) !== 0) {
      seconds = e.getUint32(field + 1, true);
    }
    at = end;
  }
  return seconds;
}

/**
 * What the directory's attributes make of a member: the mode of a Unix
 * system's, else DOS's folder bit; a name ending in "/" is a folder.
 * @param {number} madeBy
 * @param {number} external
 * @param {Uint8Array} name
 */
function typeOf(madeBy, external, name) {
  const slash = name.length > 0 && name[name.length - 1] === 0x2f;
  const host = madeBy >> 8;
  if (host === 3 || host === 19) {
    const kind = (external >>> 16) & 0o170000;
    if (kind === 0o040000 || (slash && (kind === 0 || kind === 0o100000))) return kMemberTypes.folder;
    if (kind === 0 || kind === 0o100000) return kMemberTypes.plain;
    return kind === 0o120000 ? kMemberTypes.symbolicLink : kMemberTypes.other;
  }
  return slash || (external & 0x10) !== 0 ? kMemberTypes.folder : kMemberTypes.plain;
}

/**
 * DOS's date and time, in the local time the system that wrote them kept.
 * @param {number} date
 * @param {number} time
 */
function dosTime(date, time) {
  return new Date(
    (date >> 9) + 1980,
    ((date >> 5) & 15) - 1,
    date & 31,
    time >> 11,
    (time >> 5) & 63,
    (time & 31) * 2,
  ).getTime();
}

/**
 * The members the directory lists, in the order of their places in the
 * archive.
 * @param {ZipSource} source
 * @returns {ZipEntry[]}
 */
export function readDirectory(source) {
  const end = directoryEnd(source);
  const directory = within(source, end.offset, end.length, 'the directory');
  const d = view(directory);
  /** @type {ZipEntry[]} */
  const entries = [];
  let at = 0;
  for (let i = 0; i < end.count; ++i) {
    if (at + 46 > directory.length || d.getUint32(at, true) !== kCentral)
      throw new ZipDamage('the directory is damaged');
    const nameLength = d.getUint16(at + 28, true);
    const extraLength = d.getUint16(at + 30, true);
    const next = at + 46 + nameLength + extraLength + d.getUint16(at + 32, true);
    if (next > directory.length) throw new ZipDamage('the directory is damaged');
    const name = directory.slice(at + 46, at + 46 + nameLength);
    const flags = d.getUint16(at + 8, true);
    const places = {
      packed: d.getUint32(at + 20, true),
      size: d.getUint32(at + 24, true),
      offset: d.getUint32(at + 42, true),
    };
    const seconds = readExtra(directory.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength), places);
    entries.push({
      name,
      utf8: (flags & 0x800) !== 0,
      type: typeOf(d.getUint16(at + 4, true), d.getUint32(at + 38, true), name),
      encrypted: (flags & 1) !== 0,
      method: d.getUint16(at + 10, true),
      crc: d.getUint32(at + 16, true),
      ...places,
      modified: seconds !== null ? seconds * 1000 : dosTime(d.getUint16(at + 14, true), d.getUint16(at + 12, true)),
    });
    at = next;
  }
  return entries.sort((a, b) => a.offset - b.offset);
}

/**
 * Where a member's bytes start: behind its local header.
 * @param {ZipSource} source
 * @param {ZipEntry} entry
 */
export function dataStart(source, entry) {
  const local = view(within(source, entry.offset, 30, 'a member'));
  if (local.getUint32(0, true) !== kLocal) throw new ZipDamage('its header is not where the directory says');
  const start = entry.offset + 30 + local.getUint16(26, true) + local.getUint16(28, true);
  if (start + entry.packed > source.size) throw new ZipDamage("its bytes lie past the archive's end");
  return start;
}
