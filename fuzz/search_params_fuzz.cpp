// Fuzz target for the search-parameters text (".lodexa" files, the catalogs' stored criteria):
// arbitrary bytes applied to a form. Applying either sets the fields or refuses a "[date_type]"
// that is no number; the text the form then gives reads back to the same text (see below); every
// value line decodes to the value it was encoded from.
//
// Build: CC=clang CXX=clang++ cmake -DLODEXA_FUZZ=ON ...; run for example
//   search_params_fuzz -max_len=20000 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/search_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lodexa;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr TDateTime kToday = 46000;

  TSearchFormState form;
  try {
    ApplySearchParameters(form, text, kToday);
  } catch (const std::invalid_argument&) {
    // "[date_type]" was not a number; the fields before it are set, the rest as they were.
  }
  // The text a form gives reads back to the same text. One pass may still change it: a size unit
  // that is no entry of the list leaves none selected, which is written as an empty value and read
  // back as "bytes"; from then on the text stays as it is.
  const std::string first = GetFormSearchParametersText(form);
  TSearchFormState again;
  ApplySearchParameters(again, first, kToday);  // its own text never throws
  const std::string written = GetFormSearchParametersText(again);
  TSearchFormState third;
  ApplySearchParameters(third, written, kToday);
  if (GetFormSearchParametersText(third) != written) std::abort();
  if (!form.SizeUnit.empty() && written != first) std::abort();

  // Any bytes as a text-field value survive the value line.
  const std::string encoded = EncodeParameterValue(text);
  if (encoded.find_first_of("\r\n") != std::string::npos) std::abort();
  if (DecodeParameterLine(encoded) != text) std::abort();
  return 0;
}
