// The Spanish texts. Not translated yet: the tables are empty, so the catalogue keeps the
// English texts for this language. Fill them as
//   constexpr MessageText kConsoleTexts[] = {{"key", "text"}, ...};
// with the keys of the English table of the same kind, each once, keeping the directives
// ("%s", "%.2f") of the English text in number, kind and order.

#include "messages/message_texts.h"

LanguageTexts texts_es_ES() { return {}; }
