// Download report and Download contact sheet: vekconv --report's CSV and
// vekconv --contact-sheet's PNG of the pictures vekconv would take of the
// gallery (those Download all as ZIP holds), with the members of archives
// it refused in their places, made in a worker of their own (survey_worker.js)
// with their progress and a Cancel. The report's summary line is shown as
// vekconv prints it.
import { download, walkedPictures } from './exports.js';
import { startWorker } from './gallery_work.js';
import { sheetColumns } from './module_survey.js';
import { $, element, pageModule, setStatus } from './pictures.js';
import { beginWork } from './work.js';
import { refusals } from './zip_open.js';

/** @typedef {import('./survey_worker.js').SurveyEntry} SurveyEntry */
/** @typedef {import('./survey_worker.js').SurveyReply} SurveyReply */

/** The buttons of the survey. */
function surveyButtons() {
  return ['download-report', 'download-sheet'].map((id) => element(id, HTMLButtonElement));
}

/**
 * The files of the survey in the gallery's order: each picture vekconv
 * takes, under the name its report gives it (a member of an archive as
 * ARCHIVE:MEMBER), and each member refused in its place.
 * @returns {SurveyEntry[]}
 */
function surveyEntries() {
  const kept = refusals.filter((r) => !r.gone);
  /** @type {SurveyEntry[]} */
  const entries = [];
  let next = 0;
  /** @param {number} before */
  const refusedBefore = (before) => {
    for (; next < kept.length && kept[next].at <= before; ++next) {
      const { shown, viewer, reason } = kept[next];
      entries.push({ surveyed: { file: shown, viewerName: viewer, size: 0, modified: null }, refused: reason });
    }
  };
  for (const picture of walkedPictures()) {
    refusedBefore(picture.id);
    const { file } = picture;
    const modified = Math.floor(file.lastModified / 1000);
    entries.push({
      surveyed: { file: picture.shown ?? picture.path, viewerName: picture.path, size: file.size, modified },
      file,
    });
  }
  refusedBefore(Infinity);
  return entries;
}

/**
 * Runs the survey in a worker: the report, or the sheet of `columns`
 * columns, its PNG's parts handed to `onPart`.
 * @param {{ columns: number } | null} sheet
 * @param {string} what
 * @param {(part: Uint8Array<ArrayBuffer>) => void} onPart
 * @returns {Promise<{ csv?: string, summary?: string, failure?: string } | null>} null when cancelled
 */
async function survey(sheet, what, onPart) {
  const worker = await startWorker();
  if (!worker) return { failure: 'this browser runs no workers for the page here' };
  const work = beginWork(what, surveyButtons());
  try {
    return await new Promise((resolve) => {
      work.onCancel(() => resolve(null));
      worker.onmessage = (e) => {
        const reply = /** @type {SurveyReply} */ (e.data);
        if ('part' in reply) onPart(reply.part);
        else if ('progress' in reply) work.progress(reply.progress);
        else resolve(reply);
      };
      worker.postMessage({ survey: { job: 1, sheet, entries: surveyEntries() } });
    });
  } finally {
    worker.terminate();
    work.end();
    enableSurvey();
  }
}

async function downloadReport() {
  const made = await survey(null, 'Making the report', () => {});
  if (!made) return setStatus('The report was cancelled.');
  if (made.failure || made.csv === undefined) return setStatus(`The report failed: ${made.failure}`);
  download(new Blob([made.csv], { type: 'text/csv' }), 'report.csv', 'text/csv');
  setStatus(made.summary ?? '');
}

async function downloadSheet() {
  const columns = element('sheet-columns', HTMLInputElement);
  const count = Math.max(1, Math.min(64, Math.round(Number(columns.value)) || sheetColumns(pageModule())));
  columns.value = String(count);
  /** @type {BlobPart[]} */
  const parts = [];
  const made = await survey({ columns: count }, 'Making the contact sheet', (part) => parts.push(part));
  if (!made) return setStatus('The contact sheet was cancelled.');
  if (made.failure) return setStatus(`The contact sheet failed: ${made.failure}`);
  download(new Blob(parts, { type: 'image/png' }), 'contact-sheet.png', 'image/png');
  setStatus(`The contact sheet of ${count} columns is saved as contact-sheet.png.`);
}

function enableSurvey() {
  const none = walkedPictures().length === 0 && !refusals.some((r) => !r.gone);
  for (const button of surveyButtons()) button.disabled = none;
}

export function setUpSurvey() {
  $('download-report').addEventListener('click', downloadReport);
  $('download-sheet').addEventListener('click', downloadSheet);
  document.addEventListener('vekshow-added', enableSurvey);
  document.addEventListener('vekshow-ready', () => {
    element('sheet-columns', HTMLInputElement).value = String(sheetColumns(pageModule()));
  });
}
