// What libpng says of a PNG file it gives up on: its error, with the
// warnings just before it, where libpng tells what is wrong with a bad
// header. A failed read or write puts the system's own text there first.
#pragma once

#include <png.h>

#include <string>

namespace vekconv {

struct PngReport {
  std::string message;
  std::string warnings;  // since the header was read or written

  // libpng's error and warning handlers; the report is their error pointer.
  static void OnError(png_structp png, png_const_charp text) {
    auto* report = static_cast<PngReport*>(png_get_error_ptr(png));
    if (report->message.empty()) {
      report->message = text;
      if (!report->warnings.empty()) report->message += " (" + report->warnings + ")";
    }
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp png, png_const_charp text) {
    auto* report = static_cast<PngReport*>(png_get_error_ptr(png));
    if (!report->warnings.empty()) report->warnings += "; ";
    report->warnings += text;
  }
};

}  // namespace vekconv
