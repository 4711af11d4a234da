// Tree operations shared by the parser, the clean-up passes and the import.
#include "htmlparse/tree_ops.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"

#include <cstring>

// Keeps the doubly linked sibling lists of the parse tree consistent and answers questions about
// its nodes. Inserting patches only the new neighbours and the parent's end pointers, never the
// node's old ones, so a node already in a tree has to go through DetachNode first.
// CheckTreeIntegrity verifies the links that these operations maintain. The class and white-space
// helpers work on a node's attribute list instead.
void DetachNode(HtmlNode* node) {
  if (node->prev != nullptr) node->prev->next = node->next;
  else if (node->parent != nullptr && node->parent->firstChild == node) node->parent->firstChild = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  else if (node->parent != nullptr && node->parent->lastChild == node) node->parent->lastChild = node->prev;
  node->parent = node->prev = node->next = nullptr;
}

HtmlNode* RemoveAndFreeNode(HtmlNode* node) {
  if (node == nullptr) return nullptr;
  // Read before detaching, which sets node->next to null. ReleaseNodeList then receives a node
  // without siblings.
  HtmlNode* next = node->next;
  DetachNode(node);
  ReleaseNodeList(node);
  return next;
}

void InsertNodeBefore(HtmlNode* element, HtmlNode* node) {
  node->parent = element->parent;
  node->next = element;
  // element->prev has to be copied before the next line overwrites it. With no sibling in front,
  // the node becomes the parent's first child.
  node->prev = element->prev;
  element->prev = node;
  if (node->prev != nullptr) node->prev->next = node;
  else if (node->parent != nullptr) node->parent->firstChild = node;
}

void InsertNodeAfter(HtmlNode* element, HtmlNode* node) {
  node->parent = element->parent;
  node->prev = element;
  // Taken before element->next changes, or the rest of the sibling list would be lost.
  node->next = element->next;
  element->next = node;
  if (node->next != nullptr) node->next->prev = node;
  else if (node->parent != nullptr) node->parent->lastChild = node;
}

void AppendChildNode(HtmlNode* parent, HtmlNode* node) {
  node->parent = parent;
  node->next = nullptr;
  node->prev = parent->lastChild;
  if (parent->lastChild != nullptr) parent->lastChild->next = node;
  else parent->firstChild = node;
  parent->lastChild = node;
}

int IsMiscNode(const HtmlNode* node) {
  if (node == nullptr) return 0;
  switch (node->type) {
    case NodeComment:
    case NodeProcessingInstruction:
    case NodeCdata:
    case NodeSection:
    case NodeAsp:
    case NodeJste:
    case NodePhp:
      return 1;
    default:
      return 0;
  }
}

// On 0 the node is untouched and still the caller's to place or free.
int AppendMiscNode(HtmlNode* element, HtmlNode* node) {
  if (!IsMiscNode(node)) return 0;
  AppendChildNode(element, node);
  return 1;
}

int HasAncestorTag(const HtmlNode* node, const TagDefinition* tag) {
  if (node == nullptr || tag == nullptr) return 0;
  // Starts at the parent, so the node's own tag does not count. Tags are compared by row address,
  // not by name.
  for (const HtmlNode* n = node->parent; n != nullptr; n = n->parent)
    if (n->tag == tag) return 1;
  return 0;
}

namespace {

// Looks only at the direct neighbours and the parent's end pointers. A node without a parent
// passes once its sibling links agree.
bool LinksAgree(const HtmlNode* node) {
  if (node->prev != nullptr && node->prev->next != node) return false;
  if (node->next != nullptr && node->next->prev != node) return false;
  const HtmlNode* parent = node->parent;
  if (parent == nullptr) return true;
  if (node->prev == nullptr && parent->firstChild != node) return false;
  if (node->next == nullptr && parent->lastChild != node) return false;
  return true;
}

}  // namespace

int CheckTreeIntegrity(const HtmlNode* node) {
  if (node == nullptr) return 1;
  if (!LinksAgree(node)) return 0;
  // A node in the middle of a chain can agree with both neighbours although the parent's list
  // never reaches it, hence the search from the first child.
  if (node->parent != nullptr) {
    bool found = false;
    for (const HtmlNode* c = node->parent->firstChild; c != nullptr && !found; c = c->next) found = c == node;
    if (!found) return 0;
  }
  // Depth-first over the subtree without recursion, checking each link as
  // it is first followed: a child points back at its parent, a sibling at
  // the one before it, the first child has none before it and the last is
  // its parent's last child (no children, no last child). The walk never
  // follows a link it has not checked, so it cannot loop.
  const HtmlNode* n = node;
  for (;;) {
    if (n->firstChild != nullptr) {
      const HtmlNode* child = n->firstChild;
      if (child->parent != n || child->prev != nullptr) return 0;
      n = child;
      continue;
    }
    if (n->lastChild != nullptr) return 0;
    for (;;) {
      // Tested before n->next is read, so the walk ends at the starting node and never enters its
      // siblings.
      if (n == node) return 1;
      const HtmlNode* next = n->next;
      if (next == nullptr) {
        // The parent is not null here: n lies below the starting node, and its parent link was
        // checked on the way down or across.
        if (n->parent->lastChild != n) return 0;
        n = n->parent;
        continue;
      }
      if (next->prev != n || next->parent != n->parent) return 0;
      n = next;
      break;
    }
  }
}

void AddClassName(HtmlNode* node, const char* name) {
  HtmlAttribute* cls = FindNodeAttribute(node, "class");
  if (cls == nullptr) {
    AddNodeAttribute(node, "class", name);
    return;
  }
  std::uint32_t oldLength = cls->value != nullptr ? ParserStrLen(cls->value) : 0;
  std::uint32_t addLength = ParserStrLen(name);
  // The two extra bytes are the space and the terminator: "a" plus "b" needs 1 + 1 + 2 = 4. If the
  // allocation fails, the old value stays in place.
  auto* value = static_cast<char*>(ParserAlloc(oldLength + addLength + 2));
  if (value == nullptr) return;
  if (oldLength > 0) std::memcpy(value, cls->value, oldLength);
  value[oldLength] = ' ';
  std::memcpy(value + oldLength + 1, name, addLength + 1);
  // Freed only after both copies are made, so name may even point into the old value.
  ParserFree(cls->value);
  cls->value = value;
}

// PrintAttributes relies on this to write an attribute without a value as a bare name when neither
// input nor output is XML.
int IsDeclaredTagNode(const HtmlNode* node) {
  if (node == nullptr || node->tag == nullptr) return 1;
  return (node->tag->model & kModelNew) != 0 ? 1 : 0;
}

int PreservesWhiteSpace(const HtmlNode* element) {
  for (const HtmlAttribute* a = element->attributes; a != nullptr; a = a->next) {
    if (a->name == nullptr || ParserStrCmp(a->name, "xml:space") != 0) continue;
    // The first xml:space in the list settles the matter, even against the element's name: a pre
    // element with any value other than "preserve" gives 0.
    return a->value != nullptr && ParserStrCmp(a->value, "preserve") == 0 ? 1 : 0;
  }
  const char* name = element->element;
  if (name == nullptr) return 0;
  if (ParserStrCaseCmp(name, "pre") == 0 || ParserStrCaseCmp(name, "script") == 0 ||
      ParserStrCaseCmp(name, "style") == 0 || ParserStrCaseCmp(name, "xsl:text") == 0)
    return 1;
  // Catches elements with other names whose content is parsed the way pre is.
  return FindTagParser(element) == ContentParser::Pre ? 1 : 0;
}
