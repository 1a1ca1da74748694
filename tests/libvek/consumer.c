/* SPDX-License-Identifier: MIT */
/* A program of another project that reads a VEK picture through the
   installed libvek: from a FILE stream through the callbacks, written out
   as a binary PGM picture of its greys, or the viewer's message on the
   standard error output and its status as the exit status.
     consumer PICTURE OUTPUT.pgm */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <vek.h>

static ptrdiff_t ReadFile(void *user, void *buffer, size_t size) {
  size_t n = fread(buffer, 1, size, (FILE *)user);
  return n == 0 && ferror((FILE *)user) ? -EIO : (ptrdiff_t)n;
}

static int64_t SeekFile(void *user, int64_t offset, int whence) {
  FILE *f = (FILE *)user;
  int from = whence == VEK_SEEK_SET ? SEEK_SET : whence == VEK_SEEK_CUR ? SEEK_CUR : SEEK_END;
  if (fseek(f, (long)offset, from) != 0) return -errno;
  return (int64_t)ftell(f);
}

int main(int argc, char **argv) {
  if (argc != 3) return 64;
  FILE *in = fopen(argv[1], "rb");
  if (in == NULL) return 66;
  vek_picture *picture = vek_new();
  vek_set_name(picture, argv[1]);
  int status = vek_open_stream(picture, ReadFile, SeekFile, in);
  if (status != VEK_OK) {
    fprintf(stderr, "%s\n", vek_message(picture, VEK_TEXT_UTF8));
    vek_free(picture);
    return status > 0 ? status : 70;
  }
  uint32_t width = vek_width(picture);
  uint64_t rows = vek_rows(picture);
  uint8_t *row = malloc(width);
  FILE *out = fopen(argv[2], "wb");
  fprintf(out, "P5\n%u %llu\n255\n", (unsigned)width, (unsigned long long)rows);
  while (vek_next_row(picture) < rows && (status = vek_read_row(picture, row, VEK_GREYS)) == VEK_OK)
    fwrite(row, 1, width, out);
  fclose(out);
  free(row);
  vek_free(picture);
  fclose(in);
  return status == VEK_OK ? 0 : 70;
}
