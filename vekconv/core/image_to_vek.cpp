/*
 * Streams an image into a picture's text, one row in memory at a time. The format is settled
 * first, since it fixes the row width that the reducer, the ditherer and the writer are set up
 * with. Then each row read goes from greys to fractional levels, through the reducer if the image
 * is too wide and is to be fitted, and on to whole levels for the writer.
 */
#include "vekconv/core/image_to_vek.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "picture/vek_format.h"
#include "vekconv/core/area_reducer.h"
#include "vekconv/core/grey.h"
#include "vekconv/core/quantise.h"
#include "vekconv/core/vek_writer.h"

namespace vekconv {

int ChooseFormat(std::uint32_t width, const Options& options, std::string* reason) {
  if (options.format < 0 || options.format > vekshow::kMaxFormat) {
    *reason = "bad format number " + std::to_string(options.format);
    return 0;
  }
  // Format 0 passes here, as the choice below then falls on the largest format for unbroken rows
  // whatever the width.
  if (options.unbroken && options.format != 0 && options.format != vekshow::kMaxFormat) {
    *reason = "rows back to back (--unbroken) need format 5";
    return 0;
  }
  int format = options.format;
  if (format == 0) {
    // Rounds up, so that one pixel past a full step takes the next format; the sum is done in 64
    // bits because it could wrap in 32. Width 0 gives 0 steps, which the clamp lifts to format 1.
    // A width beyond the largest format is held at that format and then meets the check against
    // `holds`.
    std::uint64_t needed = (std::uint64_t{width} + vekshow::kPointsPerFormatStep - 1) / vekshow::kPointsPerFormatStep;
    format = options.unbroken ? vekshow::kMaxFormat
                              : static_cast<int>(std::clamp<std::uint64_t>(needed, 1, vekshow::kMaxFormat));
  }
  const std::uint32_t holds = static_cast<std::uint32_t>(vekshow::RowWidth(static_cast<std::int16_t>(format)));
  if (width > holds && !options.fit && !options.crop) {
    std::string limit = options.format != 0 ? "format " + std::to_string(format) : std::string("VEK pictures");
    *reason = std::to_string(width) + " pixels wide; " + limit + " hold" + (options.format != 0 ? "s" : "") +
              " at most " + std::to_string(holds) + " (use --fit or --crop)";
    return 0;
  }
  return format;
}

Options WithKeptPicture(Options options, const KeptPicture& kept, std::uint32_t width) {
  const auto keptWidth = static_cast<std::uint32_t>(vekshow::RowWidth(kept.format));
  const bool fits = width <= keptWidth && (!options.unbroken || kept.format == vekshow::kMaxFormat);
  if (options.format == 0 && fits) options.format = kept.format;
  // Must follow the choice of format: unbroken rows set beside a smaller format given by the user
  // would make ChooseFormat refuse the image.
  if (kept.unbroken && options.format == vekshow::kMaxFormat) options.unbroken = true;
  if (!kept.terminated) options.eop = false;
  if (!options.leadingGiven && kept.leadingKept) {
    options.leading = kept.leading;
    options.leadingWhole = true;
  }
  return options;
}

Outcome EncodeImage(ImageRows& reader, ByteSink& out, const Options& options, const std::atomic<bool>& cancel) {
  Outcome outcome;
  auto fail = [&](const std::string& reason) {
    outcome.ok = false;
    outcome.reason = reason;
    return outcome;
  };

  const std::uint32_t width = reader.Width();
  const std::uint32_t height = reader.Height();
  std::string reason;
  const int format = ChooseFormat(width, options, &reason);
  if (format == 0) return fail(reason);

  const auto formatWidth = static_cast<std::uint32_t>(vekshow::RowWidth(static_cast<std::int16_t>(format)));
  // When reducing, `shown` equals the format's width, which is also the reducer's output width, so
  // the ditherer and QuantiseRow fit both cases.
  const bool reduce = width > formatWidth && options.fit;
  // The part of each row that is picture; the rest of the row is black.
  const std::uint32_t shown = std::min(width, formatWidth);
  std::optional<AreaReducer> reducer;
  if (reduce) reducer.emplace(width, height, formatWidth, ReducedHeight(width, height, formatWidth));
  std::optional<Ditherer> ditherer;
  if (options.dither) ditherer.emplace(shown);

  VekLayout layout;
  layout.format = format;
  layout.unbroken = options.unbroken;
  layout.eop = options.eop;
  layout.leading = options.leading;
  layout.leadingWhole = options.leadingWhole;
  VekWriter writer(out, layout);
  if (!writer.Start()) return fail(writer.Error());

  std::vector<std::uint64_t> grey(width);
  std::vector<double> values(width);
  // Starts as zeros, and only the first `shown` entries are meant to be filled, which keeps the
  // rest of a narrow image's row black.
  std::vector<std::uint8_t> levels(formatWidth, 0);
  const std::uint64_t white = reader.MaxGrey();
  // Without --fit only the shown part of a row is worth converting.
  const std::uint32_t needed = reduce ? width : shown;

  for (std::uint32_t y = 0; y < height; ++y) {
    if (cancel.load(std::memory_order_relaxed)) {
      outcome.cancelled = true;
      return fail("cancelled");
    }
    if (!reader.ReadRow(grey.data())) return fail(reader.Error());
    for (std::uint32_t x = 0; x < needed; ++x) values[x] = GreyInLevels(grey[x], white);
    const double* row = values.data();
    if (reducer) {
      // Several image rows may go into one reduced row; until it is complete there is nothing to
      // quantise or write.
      if (!reducer->Add(row)) continue;
      row = reducer->Output();
    }
    if (ditherer) {
      ditherer->Row(row, levels.data());
    } else {
      QuantiseRow(row, shown, levels.data());
    }
    if (!writer.WriteRow(levels.data())) return fail(writer.Error());
  }
  if (!writer.Finish()) return fail(writer.Error());
  outcome.ok = true;
  return outcome;
}

}  // namespace vekconv
