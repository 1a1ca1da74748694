// ZIPs opened as folders: a ZIP handed in (picked, dropped, or found in a
// folder) is read as vekconv reads an archive, by a worker of its own
// (zip_worker.js), and its members join the gallery in its place, a batch
// at a time, as the folder it unpacks to would. The members vekconv
// refuses (paths out of the archive, links, members past its limits) and
// the archives it cannot read are listed under the gallery with vekconv's
// words; the report counts the refused members as vekconv's does.
import { startWorker } from './gallery_work.js';
import { ArchiveRules } from './module_survey.js';
import { $, page, pictures } from './pictures.js';
import { beginWork } from './work.js';

/** @typedef {import('./opening.js').Handed} Handed */
/** @typedef {import('./zip_worker.js').ZipReply} ZipReply */

/**
 * A member refused, in its place among the pictures (`at`: the number of
 * pictures handed in before it).
 * @typedef {{ at: number, shown: string, viewer: string, reason: string, gone: boolean }} Refusal
 */

/** @type {Refusal[]} */
export const refusals = [];

// Enough of a file's first bytes for vekconv's look at an archive.
const kHead = 512;
// The first bytes of a ZIP.
const kZipHead = Uint8Array.of(0x50, 0x4b, 3, 4);

/** @param {string} line */
function showLine(line) {
  const item = document.createElement('li');
  item.textContent = line;
  $('archive-lines').append(item);
  $('archive-notes').hidden = false;
}

/**
 * Whether vekconv reads the handed-in file as an archive: by itself (its
 * name, or its first bytes), or found in a folder (its name, below the
 * folder).
 * @param {ArchiveRules} rules
 * @param {Handed} handed
 */
async function readsAsArchive(rules, { file, path }) {
  const slash = path.indexOf('/');
  if (slash >= 0) return rules.readsAsArchive(path.slice(slash + 1), null);
  // The first bytes are read only where they can matter: most names say
  // all (a picture's), and a folder of them opens without a read each.
  if (rules.readsAsArchive(path, new Uint8Array(0))) return true;
  if (!rules.readsAsArchive(path, kZipHead)) return false;
  return rules.readsAsArchive(path, new Uint8Array(await file.slice(0, kHead).arrayBuffer()));
}

/**
 * The members of a batch, in their order: those taken to the gallery, the
 * refused ones among them in their places.
 * @param {import('./zip_worker.js').ZipItem[]} items
 * @param {(list: Handed[]) => Promise<void>} addFiles
 */
async function takeItems(items, addFiles) {
  /** @type {Handed[]} */
  let members = [];
  for (const item of items) {
    if ('member' in item) {
      members.push(item.member);
      continue;
    }
    if (members.length > 0) await addFiles(members);
    members = [];
    const { shown, viewer, reason } = item.refused;
    refusals.push({ at: pictures.length, shown, viewer, reason, gone: false });
    showLine(`${shown}: ${reason}`);
  }
  if (members.length > 0) await addFiles(members);
}

/**
 * Reads one ZIP in a worker, handing its members to `addFiles` as they
 * come; gives the bytes unpacked in the opening so far.
 * @param {Handed} handed
 * @param {number} unpacked
 * @param {(list: Handed[]) => Promise<void>} addFiles
 */
async function readZip(handed, unpacked, addFiles) {
  const worker = await startWorker();
  if (!worker) {
    showLine(`${handed.path}: this browser runs no workers for the page here, and so no ZIP opens`);
    return unpacked;
  }
  const work = beginWork(`${handed.path}: opening the ZIP`, []);
  /** @type {Promise<unknown>} */
  let added = Promise.resolve();
  try {
    return await new Promise((resolve) => {
      work.onCancel(() => {
        worker.terminate();
        showLine(`${handed.path}: cancelled; the rest of the archive is not read`);
        resolve(unpacked);
      });
      worker.onmessage = (e) => {
        const reply = /** @type {ZipReply} */ (e.data);
        if ('done' in reply) {
          for (const line of reply.lines) showLine(line);
          added.then(() => resolve(reply.unpacked));
          return;
        }
        work.progress(reply.progress);
        added = added.then(() => takeItems(reply.items, addFiles));
      };
      worker.postMessage({ zip: { job: 1, file: handed.file, path: handed.path, unpacked } });
    });
  } finally {
    await added;
    worker.terminate();
    work.end();
  }
}

/**
 * Opens `list` in its order: each ZIP as the folder it unpacks to, the
 * files between them by `addFiles`. The members unpacked count together
 * against vekconv's limit of a run.
 * @param {Handed[]} list
 * @param {(list: Handed[]) => Promise<void>} addFiles
 */
export async function openArchives(list, addFiles) {
  // Files dropped while the page starts wait for its module.
  while (!page.module) await new Promise((resolve) => setTimeout(resolve, 50));
  const rules = new ArchiveRules(page.module);
  // A thousand names at a time, with a pause between: a folder of 10,000
  // would otherwise hold the page's thread for a seventh of a second.
  /** @type {boolean[]} */
  const archives = [];
  for (let at = 0; at < list.length; at += 1000) {
    if (at > 0) await new Promise((resolve) => setTimeout(resolve, 0));
    archives.push(...(await Promise.all(list.slice(at, at + 1000).map((handed) => readsAsArchive(rules, handed)))));
  }
  if (!archives.includes(true)) return addFiles(list);
  let unpacked = 0;
  /** @type {Handed[]} */
  let plain = [];
  for (const [i, handed] of list.entries()) {
    if (!archives[i]) {
      plain.push(handed);
      continue;
    }
    if (plain.length > 0) await addFiles(plain);
    plain = [];
    // The page reads ZIPs of all the archives vekconv reads.
    const head = new Uint8Array(await handed.file.slice(0, 2).arrayBuffer());
    if ((head[0] === 0x50 && head[1] === 0x4b) || /\.zip$/i.test(handed.path)) {
      unpacked = await readZip(handed, unpacked, addFiles);
    } else {
      showLine(`${handed.path}: an archive of a kind the page does not read (it reads ZIP)`);
    }
  }
  if (plain.length > 0) await addFiles(plain);
}

export function setUpArchives() {
  $('clear-all').addEventListener('click', () => {
    for (const refusal of refusals) refusal.gone = true;
    $('archive-lines').replaceChildren();
    $('archive-notes').hidden = true;
  });
}
