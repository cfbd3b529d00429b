#include "serialutil/log_vocabulary.h"

namespace serialutil {

std::string LineMessage(const LineText& line, std::initializer_list<support::FormatArg> values) {
  if (line.form == LineForm::kFormat)
    return support::SprintfArgs(line.text, values);
  // The tag is the first operand: one space before each value.
  std::string message(line.text);
  if (values.size() > 0) {
    message += ' ';
    message += support::JoinOperands(values);
  }
  return message;
}

}  // namespace serialutil
