// The two word searches of the value parsers. Both look only at the FIRST
// case-insensitive occurrence of the word: when that one fails the boundary
// test the answer is none, even if a later occurrence would pass ("XITALIC
// ITALIC" holds no ITALIC word). A letter is an ASCII letter A-Z, a-z.
#pragma once

// The first occurrence of word when it starts the text or follows a
// character that is not a letter; null otherwise and for null inputs.
const char* FindWordStart(const char* text, const char* word);
// As FindWordStart, and the occurrence must also end the text or be
// followed by a character that is not a letter.
const char* FindWholeWord(const char* text, const char* word);
