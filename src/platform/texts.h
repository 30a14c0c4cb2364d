// The string table's texts in the one language the program speaks for the whole run, so that no
// menu, box or notice mixes two. LoadStringW cannot be asked for a language (it follows the
// thread's), so every text of the table is loaded through LoadText. Any thread may load.
#pragma once

#include <stddef.h>

// Makes language (a LANGID of the table: 0x0804 or 0x0409) the one that LoadText loads. Called
// once by the window's thread at start-up, before it starts any other thread. Until then the
// table's first language, Chinese (PRC), is loaded.
void SetTextLanguage(unsigned short language);
unsigned short TextLanguage();

// Loads string id of that language into buffer (capacity units, the NUL included), cut to at most
// capacity - 1 units and never inside a surrogate pair. Gives the units loaded; 0 and an empty text
// when the table has no such string (nothing is written when capacity is 0).
size_t LoadText(unsigned int id, wchar_t* buffer, size_t capacity);
