/* SPDX-License-Identifier: MIT */
/*
 * libvek: VEK pictures read exactly as the vekshow viewer reads them.
 *
 * A VEK picture is one four-level grey picture stored as lines of 8-bit
 * text: any leading lines, the marker line "//vkpic", a header line "SOP"
 * with the format number 1 to 5, one row text per line (16 characters a
 * format step, 56 pixels), and an optional terminator line "eop". Format 5
 * may also carry its rows back to back without line breaks ("unbroken
 * rows"). libvek reads them with the viewer's own reader: the same lines,
 * the same rows, the same verdict on a file the viewer would not show.
 *
 * Use:
 *
 *   vek_picture *p = vek_new();
 *   vek_set_name(p, "bild.vek");           // for the viewer's messages
 *   vek_set_limits(p, 1u << 20, 1u << 28, 1u << 30);
 *   if (vek_open_memory(p, data, size) != VEK_OK) {
 *     fprintf(stderr, "%s\n", vek_message(p, VEK_TEXT_UTF8));
 *   } else {
 *     uint8_t *grey = malloc((size_t)vek_width(p) * vek_rows(p));
 *     vek_read_all(p, grey, vek_width(p), VEK_GREYS);
 *   }
 *   vek_free(p);
 *
 * Threads: every call works on a handle the caller owns, and libvek keeps
 * no state outside its handles and starts no threads. Calls on different
 * handles may run at the same time on any threads; calls on one handle
 * must not overlap, except vek_cancel, which any thread may call at any
 * time while the handle lives.
 *
 * Outcomes: calls that can fail return an int status (enum vek_status):
 * VEK_OK (0), one of the viewer's verdicts on the picture (positive: its
 * exit code), or one of libvek's own errors (negative). A handle keeps the
 * status of its last failure; vek_message gives its texts.
 */
#ifndef VEK_H
#define VEK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VEK_API __attribute__((visibility("default")))
#else
#define VEK_API
#endif

#define VEK_VERSION_MAJOR 1
#define VEK_VERSION_MINOR 0
#define VEK_VERSION_PATCH 0

/* The library's version, "MAJOR.MINOR.PATCH" (the soname is libvek.so.MAJOR). */
VEK_API const char *vek_version(void);

/* ------------------------------------------------------------------------
 * Outcomes
 */

enum vek_status {
  VEK_OK = 0,

  /* The viewer's verdicts, numbered by the viewer's exit codes. */
  VEK_NOT_VEK_FILE = 2, /* no marker line, nothing after it, or no "SOP" header line behind it */
  VEK_BAD_FORMAT = 3,   /* the header's format number is not 1 to 5 (vek_format gives it) */
  /* The viewer's read past the end of the file, in unbroken rows: a
     stream that ends before the size its seek callback gave. Any other
     positive status is the error number of a failed read (an errno value
     from the read or seek callback, e.g. 5 for EIO), which the viewer
     reports and ends with in the same way. A file that is merely cut short
     is no failure: its rows end where it ends, as the viewer reads them. */
  VEK_READ_PAST_END = 100,

  /* libvek's own; the viewer has no message for them. */
  VEK_ERROR_LIMIT = -1,     /* the picture is over a limit of vek_set_limits */
  VEK_ERROR_MEMORY = -2,    /* out of memory */
  VEK_ERROR_ARGUMENT = -3,  /* a null pointer, a stride below the width, a pixel kind unknown */
  VEK_ERROR_STATE = -4,     /* no picture is open, or every row has been read */
  VEK_ERROR_CHANGED = -5,   /* a stream read again gave another picture than at the opening */
  VEK_ERROR_CANCELLED = -6, /* vek_cancel stopped the reading */
};

/* A short English text for a status, without a handle (for VEK_ERROR_MEMORY
   from vek_new, say); never NULL. vek_message tells more. */
VEK_API const char *vek_status_text(int status);

/* ------------------------------------------------------------------------
 * Recognising a VEK picture by its content
 */

/* The bytes vek_sniff looks at: the start of the file, this many or the
   whole file when it is shorter. */
#define VEK_SNIFF_BYTES 4096

enum vek_sniff_result {
  VEK_SNIFF_MORE = -1,   /* too few bytes to tell: call again with more */
  VEK_SNIFF_NONE = 0,    /* no VEK picture: no marker line in the bytes looked at */
  VEK_SNIFF_MARKER = 1,  /* the marker line, but no "SOP" header behind it: the viewer
                            refuses the file as no VEK file (VEK_NOT_VEK_FILE); the desktop's
                            file type, which goes by the marker line, names it a VEK picture */
  VEK_SNIFF_PICTURE = 2, /* the marker line and a "SOP" header line behind it: the viewer
                            reads it as a VEK picture (its format number may still be bad) */
};

/*
 * Whether `data` (the first `size` bytes of a file) starts a VEK picture.
 * The marker line may follow leading lines, so a marker anywhere in the
 * first VEK_SNIFF_BYTES bytes counts, found as the viewer finds it (a line
 * that is "//vkpic" exactly); bytes beyond those are not looked at. Give
 * `complete` non-zero when `data` is the whole file.
 *
 * With fewer than VEK_SNIFF_BYTES bytes of a longer file the answer is
 * VEK_SNIFF_MORE wherever the bytes behind them could change it (a marker
 * or header line cut short, or no marker yet); with VEK_SNIFF_BYTES bytes
 * or more, or the whole file, it is never VEK_SNIFF_MORE. A picture whose
 * marker line starts or ends beyond the first VEK_SNIFF_BYTES bytes is not
 * recognised here (vek_open reads it all the same).
 */
VEK_API int vek_sniff(const void *data, size_t size, int complete);

/* ------------------------------------------------------------------------
 * A handle, and opening a picture
 */

typedef struct vek_picture vek_picture;

/* A new handle with no picture open; NULL when out of memory. */
VEK_API vek_picture *vek_new(void);
/* Closes the picture and frees the handle; NULL is allowed. */
VEK_API void vek_free(vek_picture *picture);

/*
 * Limits for the pictures opened from now on, so that a host can refuse a
 * picture before it allocates for it; 0 is no limit (the default for all
 * three).
 *   max_rows    the picture's rows (vek_rows),
 *   max_pixels  its width times its rows,
 *   max_bytes   the bytes of the file: the size of a memory picture or of
 *               a seekable stream, and what libvek keeps of a stream it
 *               cannot seek (it stops reading one byte past the limit).
 * A picture over a limit is not opened: VEK_ERROR_LIMIT. The rows are
 * counted without allocating (a pass over the file that keeps nothing), so
 * only max_bytes bounds what libvek itself allocates for a picture; apart
 * from that and a fixed buffer of under a mebibyte an open picture takes no
 * memory that grows with it.
 */
VEK_API int vek_set_limits(vek_picture *picture, uint64_t max_rows, uint64_t max_pixels, uint64_t max_bytes);

/*
 * The picture's name as a user would have given it to the viewer (a path
 * or a file name), in UTF-8; it appears in the viewer's messages as the
 * viewer resolves it: upper-cased (a to z only), with ".VEK" appended when
 * the last component shows no dot, characters that code page 437 lacks as
 * "?", at most 126 characters taken. NULL or "" gives the viewer's name for
 * an empty name, ".VEK". Kept for the pictures opened from now on.
 */
VEK_API int vek_set_name(vek_picture *picture, const char *name_utf8);

/*
 * Opens a picture held in memory. libvek does not copy the bytes: they must
 * stay as they are until vek_free or the next open on this handle. The
 * height is learnt at the opening: the rows are counted in one pass over
 * the bytes, the rows themselves are read again by vek_read_row or
 * vek_read_all.
 *
 * Returns VEK_OK when the viewer would show the picture; otherwise the
 * viewer's verdict (VEK_NOT_VEK_FILE, VEK_BAD_FORMAT, an error number), or
 * VEK_ERROR_LIMIT, VEK_ERROR_MEMORY. On VEK_BAD_FORMAT vek_format gives the
 * bad number. Opening again closes the picture open before.
 */
VEK_API int vek_open_memory(vek_picture *picture, const void *data, size_t size);

enum vek_whence { VEK_SEEK_SET = 0, VEK_SEEK_CUR = 1, VEK_SEEK_END = 2 };

/* Reads up to `size` bytes into `buffer`: the number read, 0 only at the
   end of the stream, or a negative errno value (-EIO) when the read failed.
   A short read is no end: libvek reads again. */
typedef ptrdiff_t (*vek_read_fn)(void *user, void *buffer, size_t size);
/* Moves the stream as lseek does (`whence` one of enum vek_whence): the new
   position counted from the stream's start, or a negative errno value. */
typedef int64_t (*vek_seek_fn)(void *user, int64_t offset, int whence);

/*
 * Opens a picture from a stream: `read` is required, `seek` may be NULL.
 * The picture starts at the stream's position at the opening. `user` is
 * handed to both; the stream must stay usable until vek_free or the next
 * open.
 *
 * A VEK file says nowhere how tall its picture is, and the viewer's reader
 * reads some files twice (a format-5 picture opens again from its start),
 * so libvek learns the height in one of two ways:
 *   - with `seek`: libvek asks the position (VEK_SEEK_CUR) and the size
 *     (VEK_SEEK_END), counts the rows in one pass, and later seeks back to
 *     read the rows; it keeps nothing of the stream but its fixed buffer;
 *   - without `seek`, or when the first seek fails (a pipe, a sequential
 *     device, an incremental load): libvek reads the whole stream at the
 *     opening, keeps it (up to max_bytes), and counts and reads the rows
 *     from memory.
 * A read or seek that fails is the viewer's I/O failure: the status is its
 * error number, and vek_message gives the viewer's "Runtime error" line.
 * When a stream read again shows another picture than the one counted
 * (another format or fewer rows), the read calls fail with
 * VEK_ERROR_CHANGED.
 */
VEK_API int vek_open_stream(vek_picture *picture, vek_read_fn read, vek_seek_fn seek, void *user);

/* ------------------------------------------------------------------------
 * The facts of an open picture (0 when none is open)
 */

/* The status of the last open, or of the last read call that failed. */
VEK_API int vek_status(const vek_picture *picture);

/* The format number, 1 to 5; with VEK_BAD_FORMAT the bad number as the
   viewer took it (the low 16 bits of the header's number, signed; 0 when it
   did not parse). */
VEK_API int vek_format(const vek_picture *picture);

/* The width in pixels: 56 times the format number (56 to 280). */
VEK_API uint32_t vek_width(const vek_picture *picture);

/* The picture's rows: every row text the viewer reads but a final "eop",
   rows of the wrong length included (they are black). It may be 0 (a
   header followed by "eop"); a header at the end of the file gives one
   black row, as the viewer reads one empty row text there. */
VEK_API uint64_t vek_rows(const vek_picture *picture);

/* 1 when the rows are unbroken (format 5, back to back in chunks of 80
   bytes), 0 when they stand on lines of their own. */
VEK_API int vek_unbroken(const vek_picture *picture);

/* 1 when the rows ended at the terminator line "eop", 0 when at the end of
   the file (or at a Ctrl-Z, which ends a file's text). */
VEK_API int vek_terminated(const vek_picture *picture);

/* The leading lines before the marker line: how many lines, and how many
   bytes they take (every byte in front of the marker line). */
VEK_API uint64_t vek_leading_lines(const vek_picture *picture);
VEK_API uint64_t vek_leading_size(const vek_picture *picture);

/* Copies the first min(size, vek_leading_size) bytes of the leading lines,
   exactly as they stand in the file (line breaks included), into `buffer`.
   A stream is read again for them (seek), or taken from what libvek kept. */
VEK_API int vek_leading_text(vek_picture *picture, void *buffer, size_t size);

/* The rows whose text is not the format's length (16 times the format
   number; an unbroken chunk cut short by a line break, an empty line, a
   line too long), which the viewer leaves black; -1 while libvek does not
   know it yet: it is known once every row has been read once (by
   vek_read_all, or vek_read_row to the last row). */
VEK_API int64_t vek_wrong_rows(const vek_picture *picture);

/* ------------------------------------------------------------------------
 * The rows
 */

enum vek_pixels {
  VEK_GREYS = 0,  /* one byte a pixel: 0, 85, 170, 255 (black, dark grey, light grey,
                     white), as vekconv's PNG has them */
  VEK_LEVELS = 1, /* one byte a pixel: the levels 0 to 3 */
};

/*
 * Reads the next row, top to bottom from row 0, into `row` (vek_width
 * bytes). A row whose text is not the format's length is black (all 0), as
 * the viewer leaves it. VEK_ERROR_STATE once every row has been read;
 * vek_rewind starts again at row 0. A stream is read as the rows are taken.
 */
VEK_API int vek_read_row(vek_picture *picture, uint8_t *row, int pixels);

/* The row vek_read_row reads next, 0 to vek_rows. */
VEK_API uint64_t vek_next_row(const vek_picture *picture);

/* Starts the rows again at row 0. */
VEK_API int vek_rewind(vek_picture *picture);

/*
 * Reads every row from row 0 into `pixels`: row y at pixels + y * stride,
 * vek_width bytes each (stride >= vek_width; the bytes between rows are
 * left alone). The buffer holds stride * (vek_rows - 1) + vek_width bytes.
 * Afterwards vek_next_row is vek_rows.
 */
VEK_API int vek_read_all(vek_picture *picture, uint8_t *pixels, size_t stride, int pixel_kind);

/* Makes the reading in progress on this handle (or the next one) stop with
   VEK_ERROR_CANCELLED, from any thread. The next open or vek_rewind clears
   it. */
VEK_API void vek_cancel(vek_picture *picture);

/* ------------------------------------------------------------------------
 * A picture handed over a piece at a time
 *
 * For a host that is given a file's bytes as they arrive (an image loader
 * fed from a network or a slow disk): each piece takes the reading as far
 * as the bytes at hand allow, and every row whose bytes have all come is
 * handed to the host at once, top to bottom. libvek keeps only the bytes
 * of the step not yet complete (usually part of one row), never the rows
 * read; the host keeps what it wants of them.
 *
 * A VEK file says nowhere how tall its picture is: the number of rows is
 * known only at vek_feed_end. The format, and so the width, is known as
 * soon as the header has come (vek_width is then no longer 0). The rows and
 * the verdict are exactly those of vek_open_memory on the whole file,
 * however the bytes are cut into pieces. Unbroken rows (format 5 without
 * line breaks) come as their bytes do too, once the line behind the header
 * has come longer than a row.
 *
 * Limits (vek_set_limits): max_rows and max_pixels stop the reading with
 * VEK_ERROR_LIMIT before a row beyond them is handed over; max_bytes bounds
 * the bytes kept at once.
 */

/* Takes row `row` (counted from 0): `width` bytes of pixels of the kind
   vek_feed_begin asked for. Return 0 to go on, anything else to stop the
   reading (VEK_ERROR_CANCELLED). */
typedef int (*vek_row_fn)(void *user, uint64_t row, const uint8_t *pixels, uint32_t width);

/* Starts a picture that comes in pieces, closing the picture open before;
   `pixel_kind` is one of enum vek_pixels. */
VEK_API int vek_feed_begin(vek_picture *picture, int pixel_kind, vek_row_fn take_row, void *user);

/*
 * The next `size` bytes of the file. Returns VEK_OK while the picture may
 * still be one the viewer shows; otherwise its verdict as soon as it is
 * decided (VEK_NOT_VEK_FILE, VEK_BAD_FORMAT), VEK_ERROR_LIMIT,
 * VEK_ERROR_CANCELLED or VEK_ERROR_MEMORY, and that same status for every
 * piece after it. Bytes behind the picture's end (its "eop" line, a Ctrl-Z)
 * change nothing.
 */
VEK_API int vek_feed(vek_picture *picture, const void *data, size_t size);

/*
 * The file has no more bytes: the rest of the rows are handed over, and the
 * verdict is given as vek_open_memory gives it on the whole file. Then the
 * facts (vek_rows, vek_terminated, vek_unbroken, vek_wrong_rows, the leading
 * lines) are those of the whole picture; its rows cannot be read again.
 */
VEK_API int vek_feed_end(vek_picture *picture);

/* ------------------------------------------------------------------------
 * The viewer's message
 */

enum vek_text {
  VEK_TEXT_CP437 = 0,   /* the viewer's own line, in code page 437, as it writes it to the
                           console (without the line end): "BILD.VEK ist kein g\x81ltiges
                           VEK-File !", "Ung\x81ltiges VEK-Format: sop7 !", "Runtime error
                           100 at 0003:0004." */
  VEK_TEXT_UTF8 = 1,    /* the same line in UTF-8, for hosts */
  VEK_TEXT_ENGLISH = 2, /* a short English explanation */
};

/*
 * A text of the handle's status (vek_status): the viewer's line is "" for
 * VEK_OK and for libvek's own errors, which the viewer never meets; the
 * English explanation is there for every status. The text stays valid until
 * the next call on the handle that may change its status (an open, a read
 * call, vek_leading_text, vek_rewind) or vek_free. Never NULL.
 */
VEK_API const char *vek_message(const vek_picture *picture, int text);

#ifdef __cplusplus
}
#endif

#endif /* VEK_H */
