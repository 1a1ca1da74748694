/* SPDX-License-Identifier: MIT */
/* The Python module's C side: libvek's handle as a Python object, opened on
   a bytes-like object (read with the interpreter's lock released) or on a
   file object (read through its readinto, seek and tell). */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <vek.h>

static PyObject *VekError;

/* The object keeps the source alive for as long as libvek may read from it. At most one of `bytes`
   and `file` is in use: Picture_init releases the old source before it takes a new one. */
typedef struct {
  PyObject_HEAD vek_picture *picture;
  /* The bytes of a picture in memory, held while it is open. */
  Py_buffer bytes;
  int holdsBytes;
  /* The file of a picture read from a stream, and the first Python
     exception its callbacks met (it is raised once the call returns). */
  PyObject *file;
  /* NULL while nothing is noted. NoteFailure fills the three together and RaiseStatus hands them
     back, references included. */
  PyObject *failureType, *failureValue, *failureTrace;
} PictureObject;

/* ---- The file object's callbacks ---------------------------------------- */

static void NoteFailure(PictureObject *self) {
  /* The first exception is the cause, so later ones are dropped. Both branches leave no exception
     pending, which lets libvek run on and return its status before RaiseStatus raises the noted
     one. */
  if (self->failureType == NULL) {
    PyErr_Fetch(&self->failureType, &self->failureValue, &self->failureTrace);
  } else {
    PyErr_Clear();
  }
}

/* libvek's read callback: returns the bytes read, 0 when none came, or a negative errno value. It
   runs with the interpreter's lock held, as ReadRows and Picture_init call libvek for a file
   without releasing it. */
static ptrdiff_t ReadFile(void *user, void *buffer, size_t size) {
  PictureObject *self = (PictureObject *)user;
  if (self->failureType != NULL) return -EIO;
  PyObject *view = PyMemoryView_FromMemory(buffer, (Py_ssize_t)size, PyBUF_WRITE);
  if (view == NULL) {
    NoteFailure(self);
    return -EIO;
  }
  PyObject *got = PyObject_CallMethod(self->file, "readinto", "O", view);
  /* Noted before release is called, since no Python call may be made with an exception pending. */
  if (got == NULL) NoteFailure(self);
  /* A file that kept the view finds it released, not libvek's buffer. */
  PyObject *released = PyObject_CallMethod(view, "release", NULL);
  Py_XDECREF(released);
  if (released == NULL) PyErr_Clear();
  Py_DECREF(view);
  if (got == NULL) return -EIO;
  /* None: a file in non-blocking mode with nothing at hand now. */
  Py_ssize_t n = got == Py_None ? 0 : PyLong_AsSsize_t(got);
  Py_DECREF(got);
  /* PyLong_AsSsize_t gives -1 both for an answer of -1 and for one it cannot convert;
     PyErr_Occurred tells them apart, and only the latter has an exception to note. A count above
     `size` claims more than the view could hold. */
  if (n < 0 || (size_t)n > size) {
    if (PyErr_Occurred()) NoteFailure(self);
    return -EIO;
  }
  return (ptrdiff_t)n;
}

/* libvek's seek callback: returns the new position from the start of the file, or a negative errno
   value. */
static int64_t SeekFile(void *user, int64_t offset, int whence) {
  PictureObject *self = (PictureObject *)user;
  if (self->failureType != NULL) return -EIO;
  PyObject *at = PyObject_CallMethod(self->file, "seek", "Li", (long long)offset, whence);
  if (at == NULL) {
    /* A file that cannot seek says so; libvek then keeps what it reads. */
    if (PyErr_ExceptionMatches(PyExc_OSError)) {
      /* Cleared rather than noted: a noted failure would make ReadFile refuse the reads that
         follow. */
      PyErr_Clear();
      return -ESPIPE;
    }
    NoteFailure(self);
    return -EIO;
  }
  /* Some file objects' seek answers None: their tell says where they are. */
  if (at == Py_None) {
    Py_DECREF(at);
    at = PyObject_CallMethod(self->file, "tell", NULL);
    if (at == NULL) {
      NoteFailure(self);
      return -EIO;
    }
  }
  long long position = PyLong_AsLongLong(at);
  Py_DECREF(at);
  if (position < 0) {
    if (PyErr_Occurred()) NoteFailure(self);
    return -EIO;
  }
  return (int64_t)position;
}

/* ---- Errors ------------------------------------------------------------- */

/* The exception of a status: the viewer's line (or the English text where
   the viewer has none) and the explanation, with both beside it. */
static PyObject *RaiseStatus(PictureObject *self, int status) {
  /* An exception from the file object goes first, in place of the status it led to. PyErr_Restore
     takes over the three references, hence the fields are emptied without a decref. */
  if (self->failureType != NULL) {
    PyErr_Restore(self->failureType, self->failureValue, self->failureTrace);
    self->failureType = self->failureValue = self->failureTrace = NULL;
    return NULL;
  }
  const char *line = vek_message(self->picture, VEK_TEXT_UTF8);
  const char *english = vek_message(self->picture, VEK_TEXT_ENGLISH);
  PyObject *text = *line != '\0' ? PyUnicode_FromFormat("%s (%s)", line, english) : PyUnicode_FromString(english);
  if (text == NULL) return NULL;
  PyObject *error = PyObject_CallOneArg(VekError, text);
  Py_DECREF(text);
  if (error == NULL) return NULL;
  const char *cp437 = vek_message(self->picture, VEK_TEXT_CP437);
  PyObject *values[4] = {PyLong_FromLong(status), PyUnicode_FromString(line), PyBytes_FromString(cp437),
                         PyUnicode_FromString(english)};
  const char *names[4] = {"status", "message", "message_cp437", "explanation"};
  for (int i = 0; i < 4; ++i) {
    if (values[i] != NULL) PyObject_SetAttrString(error, names[i], values[i]);
    Py_XDECREF(values[i]);
  }
  PyErr_SetObject(VekError, error);
  Py_DECREF(error);
  return NULL;
}

/* Guards the methods and facts that ask libvek: on 0 the ValueError is already set, and the caller
   only cleans up and returns NULL. */
static int IsOpen(PictureObject *self) {
  if (self->picture != NULL) return 1;
  PyErr_SetString(PyExc_ValueError, "the picture is closed");
  return 0;
}

/* May be called repeatedly: the flag and Py_CLEAR make a second call do nothing. In Picture_close
   and Picture_dealloc it comes after vek_free, so the handle is gone before the memory or file it
   reads from. */
static void ReleaseSource(PictureObject *self) {
  if (self->holdsBytes) {
    PyBuffer_Release(&self->bytes);
    self->holdsBytes = 0;
  }
  Py_CLEAR(self->file);
}

/* ---- The picture -------------------------------------------------------- */

static int Picture_init(PictureObject *self, PyObject *args, PyObject *kwargs) {
  static char *keywords[] = {"source", "name", "max_rows", "max_pixels", "max_bytes", NULL};
  PyObject *source;
  const char *name = NULL;
  unsigned long long maxRows = 0, maxPixels = 0, maxBytes = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|zKKK", keywords, &source, &name, &maxRows, &maxPixels,
                                   &maxBytes))
    return -1;
  if (self->picture == NULL) self->picture = vek_new();
  if (self->picture == NULL) {
    PyErr_NoMemory();
    return -1;
  }
  ReleaseSource(self);
  vek_set_name(self->picture, name);
  vek_set_limits(self->picture, maxRows, maxPixels, maxBytes);
  int status;
  /* The buffer test comes first, so an object with both a buffer and file methods is read from
     memory. */
  if (PyObject_CheckBuffer(source)) {
    if (PyObject_GetBuffer(source, &self->bytes, PyBUF_SIMPLE) < 0) return -1;
    self->holdsBytes = 1;
    /* Other threads run while libvek reads. The held export keeps a bytearray from being resized
       under it, and no Python object is touched here. */
    Py_BEGIN_ALLOW_THREADS
    status = vek_open_memory(self->picture, self->bytes.buf, (size_t)self->bytes.len);
    Py_END_ALLOW_THREADS
  } else {
    Py_INCREF(source);
    self->file = source;
    int seekable = 0;
    PyObject *answer = PyObject_CallMethod(source, "seekable", NULL);
    if (answer != NULL) {
      seekable = PyObject_IsTrue(answer) == 1;
      Py_DECREF(answer);
    } else {
      PyErr_Clear();
    }
    /* `self` is passed without a reference of its own; Picture_dealloc frees the handle before the
       object's memory, so libvek is not left with a dead pointer. */
    status = vek_open_stream(self->picture, ReadFile, seekable ? SeekFile : NULL, self);
  }
  if (status != VEK_OK) {
    /* The handle stays, as RaiseStatus reads its messages; Picture_dealloc frees it when the
       interpreter drops the failed object. */
    RaiseStatus(self, status);
    return -1;
  }
  return 0;
}

static void Picture_dealloc(PictureObject *self) {
  vek_free(self->picture);
  ReleaseSource(self);
  Py_CLEAR(self->failureType);
  Py_CLEAR(self->failureValue);
  Py_CLEAR(self->failureTrace);
  Py_TYPE(self)->tp_free((PyObject *)self);
}

/* Without the argument `levels` is NULL and greys are chosen, as they are for False or None; a
   true object, such as 1, asks for levels. */
static int PixelKind(PyObject *levels) { return levels != NULL && PyObject_IsTrue(levels) ? VEK_LEVELS : VEK_GREYS; }

/* Calls only libvek, so it can run without the interpreter's lock when no callbacks are involved.
   Row y lands at y * stride: with a stride of 64, row 2 starts at byte 128. The first failing row
   ends the loop and its status is returned; rows before it stay in `out`. */
static int ReadRowsNow(vek_picture *picture, uint8_t *out, uint64_t count, size_t stride, int kind) {
  int status = VEK_OK;
  for (uint64_t y = 0; y < count && status == VEK_OK; ++y) status = vek_read_row(picture, out + y * stride, kind);
  return status;
}

/* Reads `count` rows from the next on into `out`, `stride` bytes apart: a
   picture in memory without the interpreter's lock, one from a file object
   with it, as its callbacks call the interpreter. */
static int ReadRows(PictureObject *self, uint8_t *out, uint64_t count, size_t stride, int kind) {
  if (self->file != NULL) return ReadRowsNow(self->picture, out, count, stride, kind);
  int status;
  Py_BEGIN_ALLOW_THREADS
  status = ReadRowsNow(self->picture, out, count, stride, kind);
  Py_END_ALLOW_THREADS
  return status;
}

/* Reads on from libvek's next row into a new bytes object, so repeated calls walk down the
   picture. At its end the result is an empty bytes object, not an exception. */
static PyObject *Picture_read_rows(PictureObject *self, PyObject *args, PyObject *kwargs) {
  static char *keywords[] = {"count", "levels", NULL};
  unsigned long long count = 1;
  PyObject *levels = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|KO", keywords, &count, &levels)) return NULL;
  if (!IsOpen(self)) return NULL;
  uint64_t left = vek_rows(self->picture) - vek_next_row(self->picture);
  /* With 10 rows and row 7 next, a count of 5 becomes 3. */
  if (count > left) count = left;
  size_t width = vek_width(self->picture);
  /* Dividing checks the product without computing it, so count * width below cannot overflow; the
     1 keeps a width of 0 from dividing by zero. */
  if (count > (uint64_t)(PY_SSIZE_T_MAX / (width > 0 ? width : 1))) return PyErr_NoMemory();
  PyObject *rows = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)(count * width));
  if (rows == NULL) return NULL;
  int status = ReadRows(self, (uint8_t *)PyBytes_AS_STRING(rows), count, width, PixelKind(levels));
  if (status != VEK_OK) {
    Py_DECREF(rows);
    return RaiseStatus(self, status);
  }
  return rows;
}

/* Reads the whole picture from row 0, wherever read_rows had got to, and moves libvek's next row
   with it. The buffer taken by `w*` must be released on every way out. */
static PyObject *Picture_read_into(PictureObject *self, PyObject *args, PyObject *kwargs) {
  static char *keywords[] = {"buffer", "stride", "levels", NULL};
  Py_buffer out;
  Py_ssize_t stride = 0;
  PyObject *levels = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "w*|nO", keywords, &out, &stride, &levels)) return NULL;
  if (!IsOpen(self)) {
    PyBuffer_Release(&out);
    return NULL;
  }
  size_t width = vek_width(self->picture);
  uint64_t rows = vek_rows(self->picture);
  if (stride == 0) stride = (Py_ssize_t)width;
  /* The last row needs only its width, not a full stride: 3 rows of 56 at a stride of 64 need 2 *
     64 + 56 = 184 bytes. The test for rows > 0 keeps rows - 1 from wrapping round for a picture
     without rows. */
  if ((size_t)stride < width || (rows > 0 && (uint64_t)out.len < (rows - 1) * (uint64_t)stride + width)) {
    PyBuffer_Release(&out);
    PyErr_SetString(PyExc_ValueError, "the buffer is too small for the picture's rows");
    return NULL;
  }
  int status = vek_rewind(self->picture);
  if (status == VEK_OK) status = ReadRows(self, out.buf, rows, (size_t)stride, PixelKind(levels));
  PyBuffer_Release(&out);
  if (status != VEK_OK) return RaiseStatus(self, status);
  Py_RETURN_NONE;
}

static PyObject *Picture_rewind(PictureObject *self, PyObject *unused) {
  (void)unused;
  if (!IsOpen(self)) return NULL;
  int status = vek_rewind(self->picture);
  if (status != VEK_OK) return RaiseStatus(self, status);
  Py_RETURN_NONE;
}

static PyObject *Picture_leading(PictureObject *self, PyObject *args) {
  /* The default is the largest value, so without an argument the whole leading text is returned;
     leading(10) on 300 bytes asks for 10. */
  unsigned long long most = ~0ull;
  if (!PyArg_ParseTuple(args, "|K", &most)) return NULL;
  if (!IsOpen(self)) return NULL;
  uint64_t size = vek_leading_size(self->picture);
  if (size > most) size = most;
  if (size > (uint64_t)PY_SSIZE_T_MAX) return PyErr_NoMemory();
  PyObject *text = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)size);
  if (text == NULL) return NULL;
  int status = vek_leading_text(self->picture, PyBytes_AS_STRING(text), (size_t)size);
  if (status != VEK_OK) {
    Py_DECREF(text);
    return RaiseStatus(self, status);
  }
  return text;
}

/* No IsOpen here: cancelling a closed picture does nothing and raises nothing. Another thread can
   get in while ReadRows has released the lock, or while a file's callback runs Python code. */
static PyObject *Picture_cancel(PictureObject *self, PyObject *unused) {
  (void)unused;
  if (self->picture != NULL) vek_cancel(self->picture);
  Py_RETURN_NONE;
}

static PyObject *Picture_close(PictureObject *self, PyObject *unused) {
  (void)unused;
  vek_free(self->picture);
  /* Makes IsOpen refuse later calls and keeps Picture_dealloc from freeing the handle twice. */
  self->picture = NULL;
  ReleaseSource(self);
  Py_RETURN_NONE;
}

static PyObject *Picture_enter(PyObject *self, PyObject *unused) {
  (void)unused;
  return Py_NewRef(self);
}

static PyObject *Picture_exit(PictureObject *self, PyObject *args) {
  (void)args;
  /* The None returned is false, so an exception raised inside the `with` block goes on to the
     caller. */
  return Picture_close(self, NULL);
}

static PyMethodDef Picture_methods[] = {
    {"read_rows", (PyCFunction)(void (*)(void))Picture_read_rows, METH_VARARGS | METH_KEYWORDS,
     "read_rows(count=1, levels=False) -> bytes: the next rows, vek_width bytes each (greys 0, 85, 170, 255, "
     "or the levels 0 to 3)"},
    {"read_into", (PyCFunction)(void (*)(void))Picture_read_into, METH_VARARGS | METH_KEYWORDS,
     "read_into(buffer, stride=width, levels=False): every row from row 0 into a writable buffer"},
    {"rewind", (PyCFunction)Picture_rewind, METH_NOARGS, "rewind(): the rows again from row 0"},
    {"leading", (PyCFunction)Picture_leading, METH_VARARGS,
     "leading(most=all) -> bytes: the leading lines before the marker line, as they stand in the file"},
    {"cancel", (PyCFunction)Picture_cancel, METH_NOARGS, "cancel(): stops a reading (from any thread)"},
    {"close", (PyCFunction)Picture_close, METH_NOARGS, "close(): frees the picture"},
    {"__enter__", (PyCFunction)Picture_enter, METH_NOARGS, NULL},
    {"__exit__", (PyCFunction)Picture_exit, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

/* The facts, each a property that asks the open picture. */
typedef enum { kFormat, kWidth, kRows, kUnbroken, kTerminated, kLeadingLines, kLeadingSize, kWrongRows, kNextRow } Fact;

/* One getter serves all facts: the property's closure pointer carries the Fact as a number, put
   there by FACT. */
static PyObject *Picture_fact(PictureObject *self, void *which) {
  if (!IsOpen(self)) return NULL;
  const vek_picture *p = self->picture;
  switch ((Fact)(intptr_t)which) {
    case kFormat: return PyLong_FromLong(vek_format(p));
    case kWidth: return PyLong_FromUnsignedLong(vek_width(p));
    case kRows: return PyLong_FromUnsignedLongLong(vek_rows(p));
    case kUnbroken: return PyBool_FromLong(vek_unbroken(p));
    case kTerminated: return PyBool_FromLong(vek_terminated(p));
    case kLeadingLines: return PyLong_FromUnsignedLongLong(vek_leading_lines(p));
    case kLeadingSize: return PyLong_FromUnsignedLongLong(vek_leading_size(p));
    case kWrongRows:
      /* A negative count means not known yet and becomes None. */
      if (vek_wrong_rows(p) < 0) Py_RETURN_NONE;
      return PyLong_FromLongLong(vek_wrong_rows(p));
    case kNextRow: return PyLong_FromUnsignedLongLong(vek_next_row(p));
  }
  Py_RETURN_NONE;
}

#define FACT(name, which, doc) {name, (getter)Picture_fact, NULL, doc, (void *)(intptr_t)(which)}
static PyGetSetDef Picture_facts[] = {
    FACT("format", kFormat, "the format number, 1 to 5"),
    FACT("width", kWidth, "the width in pixels, 56 times the format number"),
    FACT("rows", kRows, "the picture's rows: every row text but a final eop"),
    FACT("unbroken", kUnbroken, "whether the rows are unbroken (format 5, back to back)"),
    FACT("terminated", kTerminated, "whether the rows ended at the terminator line eop"),
    FACT("leading_lines", kLeadingLines, "the lines before the marker line"),
    FACT("leading_size", kLeadingSize, "the bytes before the marker line"),
    FACT("wrong_rows", kWrongRows, "the rows of a wrong length (black), None until every row was read"),
    FACT("next_row", kNextRow, "the row read_rows reads next"),
    {NULL, NULL, NULL, NULL, NULL},
};

/* PyType_GenericNew gives zeroed memory, so an object made without __init__ has a NULL picture and
   holds no source. Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type. */
static PyTypeObject PictureType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "vek._vek.Picture",
    .tp_doc = "Picture(source, name=None, max_rows=0, max_pixels=0, max_bytes=0): a VEK picture read as the "
              "vekshow viewer reads it, from a bytes-like object or a file object opened for reading in binary; "
              "name is the picture's name for the viewer's messages. Raises VekError with the viewer's verdict.",
    .tp_basicsize = sizeof(PictureObject),
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_new = PyType_GenericNew,
    .tp_init = (initproc)Picture_init,
    .tp_dealloc = (destructor)Picture_dealloc,
    .tp_methods = Picture_methods,
    .tp_getset = Picture_facts,
};

/* ---- The module --------------------------------------------------------- */

static PyObject *Sniff(PyObject *module, PyObject *args, PyObject *kwargs) {
  (void)module;
  static char *keywords[] = {"data", "complete", NULL};
  Py_buffer data;
  int complete = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|p", keywords, &data, &complete)) return NULL;
  int answer;
  /* The export taken by `y*` keeps the data in place while the lock is released; it is given back
     only once the lock is held again. */
  Py_BEGIN_ALLOW_THREADS
  answer = vek_sniff(data.buf, (size_t)data.len, complete);
  Py_END_ALLOW_THREADS
  PyBuffer_Release(&data);
  return PyLong_FromLong(answer);
}

static PyMethodDef module_methods[] = {
    {"sniff", (PyCFunction)(void (*)(void))Sniff, METH_VARARGS | METH_KEYWORDS,
     "sniff(data, complete=False) -> int: whether the first bytes of a file start a VEK picture"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "vek._vek", "libvek, the vekshow viewer's reader of VEK pictures", -1, module_methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__vek(void) {
  if (PyType_Ready(&PictureType) < 0) return NULL;
  PyObject *module = PyModule_Create(&module_definition);
  if (module == NULL) return NULL;
  /* As a subclass of OSError it is also caught by `except OSError`. */
  VekError = PyErr_NewExceptionWithDoc("vek.VekError",
                                       "A picture the viewer would not show (its verdict: status, message, "
                                       "message_cp437, explanation), or one over a limit.",
                                       PyExc_OSError, NULL);
  /* PyModule_AddObjectRef takes its own reference, so the global VekError that RaiseStatus uses
     stays valid even if the name is deleted from the module. */
  if (VekError == NULL || PyModule_AddObjectRef(module, "VekError", VekError) < 0 ||
      PyModule_AddObjectRef(module, "Picture", (PyObject *)&PictureType) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  struct {
    const char *name;
    int value;
  } constants[] = {
          {"SNIFF_BYTES", VEK_SNIFF_BYTES},
      {"SNIFF_MORE", VEK_SNIFF_MORE},
      {"SNIFF_NONE", VEK_SNIFF_NONE},
      {"SNIFF_MARKER", VEK_SNIFF_MARKER},
      {"SNIFF_PICTURE", VEK_SNIFF_PICTURE},
      {"NOT_VEK_FILE", VEK_NOT_VEK_FILE},
      {"BAD_FORMAT", VEK_BAD_FORMAT},
      {"READ_PAST_END", VEK_READ_PAST_END},
      {"ERROR_LIMIT", VEK_ERROR_LIMIT},
      {"ERROR_CHANGED", VEK_ERROR_CHANGED},
  };
  for (size_t i = 0; i < sizeof constants / sizeof constants[0]; ++i) {
    if (PyModule_AddIntConstant(module, constants[i].name, constants[i].value) < 0) {
      Py_DECREF(module);
      return NULL;
    }
  }
  if (PyModule_AddStringConstant(module, "LIBVEK_VERSION", vek_version()) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
