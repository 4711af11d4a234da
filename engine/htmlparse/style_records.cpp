// Release of the declaration and generated-rule lists.
#include "htmlparse/style_records.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"

void ReleaseStyleProperties(StyleProperty* list) {
  while (list != nullptr) {
    StyleProperty* next = list->next;
    // The name and value are in the record's block.
    ParserFree(list);
    list = next;
  }
}

void ReleaseCleanStyleRules(HtmlLexer* lexer) {
  if (lexer == nullptr) return;
  CleanStyleRule* rule = lexer->styleRules;
  while (rule != nullptr) {
    CleanStyleRule* next = rule->next;
    ParserFree(rule->element);
    ParserFree(rule->className);
    ParserFree(rule->declarations);
    ParserFree(rule);
    rule = next;
  }
  lexer->styleRules = nullptr;
}
