// The survey of the gallery in a worker of its own (report.js starts it):
// the worker's module looks at the files one after the other, as vekconv
// --report and --contact-sheet look at theirs, and hands back the report's
// CSV and summary line, or the sheet's PNG a part at a time as its rows
// are drawn. The page ends the worker to cancel it.
import { Survey } from './module_survey.js';
import { PngStream } from './png_stream.js';

/** @typedef {import('./module_seam.js').PageModule} PageModule */
/** @typedef {import('./module_survey.js').SurveyedFile} SurveyedFile */

/**
 * A file of the survey: one handed in, or a member of an archive that was
 * not unpacked, with vekconv's reason.
 * @typedef {{ surveyed: SurveyedFile, file: File } | { surveyed: SurveyedFile, refused: string }} SurveyEntry
 */

/**
 * What the page asks: the report (CSV and summary) or the sheet of
 * `columns` columns (a PNG), over the entries in their order; `job`
 * numbers the answers.
 * @typedef {{ job: number, sheet: { columns: number } | null, entries: SurveyEntry[] }} SurveyAsked
 */

/**
 * The worker's answers: how far it is, the sheet's parts in order, and its
 * end (the report, or the failure's words).
 * @typedef {{ job: number, progress: number } | { job: number, part: Uint8Array<ArrayBuffer> } | { job: number, done: true, csv?: string, summary?: string, failure?: string }} SurveyReply
 */

/**
 * Runs the survey over `module`; `hold` puts a file in the worker's hand
 * for the module to read (null: none).
 * @param {PageModule} module
 * @param {SurveyAsked} asked
 * @param {number} kFile the module's number for the file in hand
 * @param {(file: File | null) => void} hold
 * @param {(reply: SurveyReply, moved?: Transferable[]) => void} answer
 */
export function runSurvey(module, asked, kFile, hold, answer) {
  const { job, sheet, entries } = asked;
  const png = new PngStream((part) => answer({ job, part }, [part.buffer]));
  const survey = new Survey(
    module,
    sheet && {
      columns: sheet.columns,
      cells: entries.length,
      receiver: {
        begin: (shape) => (png.begin(shape), true),
        rows: (bytes, count) => (png.rows(bytes, count), true),
      },
    },
  );
  let told = performance.now();
  for (const [i, entry] of entries.entries()) {
    let failure;
    if ('file' in entry) {
      hold(entry.file);
      failure = survey.look(kFile, entry.surveyed, !sheet);
      hold(null);
    } else {
      failure = survey.refused(entry.surveyed, entry.refused);
    }
    if (failure) return answer({ job, done: true, failure: `${entry.surveyed.file}: ${failure}` });
    if (performance.now() - told > 100) {
      told = performance.now();
      answer({ job, progress: (i + 1) / entries.length });
    }
  }
  if (sheet) {
    const failure = survey.end();
    if (failure) return answer({ job, done: true, failure });
    png.end();
    return answer({ job, done: true });
  }
  answer({ job, done: true, csv: survey.csv(), summary: survey.summary() });
}
