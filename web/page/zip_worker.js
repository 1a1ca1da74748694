// A ZIP read as a folder, in a worker of its own (zip_open.js starts it),
// as vekconv reads one: member by member in the order of the archive, each
// asked of vekconv's rules in the worker's module (the path, the kind, the
// limits, archives in archives); a member it takes is unpacked by fflate,
// a block at a time, its CRC-32 checked, and handed to the page as a File
// of its own, which the browser keeps where it keeps Blobs. So only one
// member stands in the worker's memory at a time, and the page's thread
// does no unpacking. A ZIP in the ZIP is read in its place the same way.
import { Inflate } from 'fflate';
import { buf as crc32 } from 'crc-32';
import { ArchiveRules } from './module_survey.js';
import { ZipDamage, dataStart, readDirectory } from './zip_directory.js';

/** @typedef {import('./module_seam.js').PageModule} PageModule */
/** @typedef {import('./zip_directory.js').ZipEntry} ZipEntry */
/** @typedef {import('./zip_directory.js').ZipSource} ZipSource */

/**
 * What the page asks: the members of the ZIP `file`, found at `path` (as
 * handed in), with `unpacked` bytes of members unpacked before it in the
 * same opening (vekconv's run).
 * @typedef {{ job: number, file: Blob, path: string, unpacked: number }} ZipAsked
 */

/**
 * A member taken: its File, the path the viewer would find it at (in the
 * folder its archive unpacks as) and the report's name for it; or one
 * refused, with vekconv's reason.
 * @typedef {{ member: { file: File, path: string, shown: string } } | { refused: { shown: string, viewer: string, reason: string } }} ZipItem
 */

/**
 * The worker's answers: the members in their order, a batch at a time;
 * its end, with the bytes unpacked so far in the opening, and the lines of
 * archives that could not be read (whole or to their end).
 * @typedef {{ job: number, items: ZipItem[], progress: number } | { job: number, done: true, unpacked: number, lines: string[] }} ZipReply
 */

// The archive is read a window at a time; the members' bytes follow each
// other, so most reads fall in the window at hand.
const kWindow = 1 << 20;
// Packed bytes handed to fflate at a time: deflate unpacks at most about a
// thousand times its size, so no one step holds more than a few MiB.
const kPush = 1 << 14;

/**
 * The bytes of a stretch of a Blob, read at once (FileReaderSync's, in the
 * worker).
 * @typedef {(blob: Blob) => ArrayBuffer} ReadBlob
 */

/**
 * @param {Blob} blob
 * @param {ReadBlob} readBlob
 * @returns {ZipSource}
 */
function blobSource(blob, readBlob) {
  let start = 0;
  let window = new Uint8Array(0);
  return {
    size: blob.size,
    read(offset, length) {
      if (offset < start || offset + length > start + window.length) {
        start = offset;
        window = new Uint8Array(readBlob(blob.slice(offset, offset + Math.max(length, kWindow))));
      }
      return window.subarray(offset - start, offset - start + length);
    },
  };
}

/** An archive's reading that stops: the rest of it is not read. */
class Stop extends Error {}

/**
 * The member's bytes, unpacked. Throws ZipDamage for what is damaged, Stop
 * once the members unpacked pass the limit in total; gives null with
 * `refuse` called once the member passes the limit of one.
 * @param {ZipSource} source
 * @param {ZipEntry} entry
 * @param {{ rules: ArchiveRules, unpacked: number }} run
 * @param {string} path
 * @param {(why: string) => void} refuse
 */
function unpack(source, entry, run, path, refuse) {
  const { rules } = run;
  if (entry.encrypted) throw new ZipDamage('it is encrypted, which the page cannot unpack');
  if (entry.method !== 0 && entry.method !== 8)
    throw new ZipDamage(`compression method ${entry.method}, which the page cannot unpack`);
  const start = dataStart(source, entry);
  /** @type {Uint8Array<ArrayBuffer>[]} */
  const parts = [];
  let size = 0;
  let crc = 0;
  let over = '';
  /** @param {Uint8Array} part */
  const take = (part) => {
    if (over || part.length === 0) return;
    over = rules.limitPassed(size, run.unpacked + size, part.length);
    if (over) return;
    size += part.length;
    crc = crc32(part, crc);
    parts.push(part.slice());
  };
  let ended = entry.method === 0;
  const inflate = new Inflate((part, final) => {
    take(part);
    if (final) ended = true;
  });
  try {
    for (let at = 0; at < entry.packed && !over; at += kPush) {
      const part = source.read(start + at, Math.min(kPush, entry.packed - at));
      if (entry.method === 0) take(part);
      else inflate.push(part, at + kPush >= entry.packed);
    }
  } catch (e) {
    // fflate's words on deflate's damaged bytes.
    throw new ZipDamage(`its compressed bytes are damaged (${e instanceof Error ? e.message : e})`);
  }
  if (over === 'member') {
    refuse(rules.words('tooBig'));
    return null;
  }
  if (over === 'total') throw new Stop(rules.words('total', path));
  if (!ended) throw new ZipDamage('its compressed bytes end too soon');
  if (size !== entry.size) throw new ZipDamage(`it unpacks to ${size} bytes, not the ${entry.size} the directory says`);
  if (crc >>> 0 !== entry.crc >>> 0) throw new ZipDamage('its bytes do not match their CRC-32');
  run.unpacked += size;
  return parts;
}

/**
 * The name as the archive gives it: UTF-8 by its flag, else code page 437.
 * @param {ZipEntry} entry
 * @param {ArchiveRules} rules
 */
function nameOf(entry, rules) {
  if (entry.utf8) return new TextDecoder().decode(entry.name);
  return Array.from(entry.name, (byte) => rules.codePage437[byte]).join('');
}

/**
 * Reads the archive in `source` into `items`, as vekconv reads it at
 * `depth`; lines for archives that cannot be read go to `lines`.
 * @param {ZipSource} source
 * @param {{ shown: string, viewer: string }} names
 * @param {number} depth
 * @param {{ rules: ArchiveRules, readBlob: ReadBlob, unpacked: number, progress: number, lines: string[], hand: (item: ZipItem) => void }} run
 */
function readArchive(source, names, depth, run) {
  const { rules } = run;
  const archive = names.shown.slice(0, -1);
  let entries;
  try {
    entries = readDirectory(source);
  } catch (e) {
    if (!(e instanceof ZipDamage)) throw e;
    run.lines.push(`${archive}: ${rules.words('unreadable', e.message)}`);
    return;
  }
  for (const [index, entry] of entries.entries()) {
    if (depth === 1) run.progress = index / entries.length;
    const raw = nameOf(entry, rules);
    const { step, path, why } = rules.stepOf(raw, entry.type, entry.size, depth);
    /** @param {string} reason @param {string} [at] */
    const refuse = (reason, at = path) =>
      run.hand({ refused: { shown: names.shown + at, viewer: names.viewer + at, reason } });
    if (step === 'refuse') refuse(why, path || raw || `#${index + 1}`);
    if (step !== 'picture' && step !== 'archive') continue;
    let parts;
    try {
      parts = unpack(source, entry, run, path, refuse);
    } catch (e) {
      if (e instanceof Stop) {
        run.lines.push(`${archive}: ${e.message}`);
        return;
      }
      if (!(e instanceof ZipDamage)) throw e;
      refuse(rules.words('damagedMember', e.message));
      continue;
    }
    if (!parts) continue;
    if (step === 'archive') {
      readArchive(blobSource(new Blob(parts), run.readBlob), rules.namesOf(path, names), depth + 1, run);
      continue;
    }
    const file = new File(parts, path.slice(path.lastIndexOf('/') + 1), { lastModified: entry.modified });
    run.hand({ member: { file, path: names.viewer + path, shown: names.shown + path } });
  }
}

/**
 * Reads the ZIP the page asked for, handing its members back a batch at a
 * time.
 * @param {PageModule} module
 * @param {ZipAsked} asked
 * @param {(reply: ZipReply) => void} answer
 * @param {ReadBlob} readBlob
 */
export function readZip(module, asked, answer, readBlob) {
  const { job } = asked;
  const rules = new ArchiveRules(module);
  /** @type {ZipItem[]} */
  let batch = [];
  let told = performance.now();
  const run = {
    rules,
    readBlob,
    unpacked: asked.unpacked,
    // How far the archive given is read, from 0 to 1.
    progress: 0,
    /** @type {string[]} */
    lines: [],
    /** @param {ZipItem} item */
    hand(item) {
      batch.push(item);
      if (batch.length < 256 && performance.now() - told < 200) return;
      answer({ job, items: batch, progress: run.progress });
      batch = [];
      told = performance.now();
    },
  };
  readArchive(blobSource(asked.file, readBlob), rules.namesOf(asked.path), 1, run);
  if (batch.length > 0) answer({ job, items: batch, progress: 1 });
  answer({ job, done: true, unpacked: run.unpacked, lines: run.lines });
}
