#pragma once

// The text that elements and documents produce: XML with optional line
// breaks and indentation, HTML (void elements, minimised attributes, encoded
// links, raw script text) and JSON, in which elements become members, arrays
// and objects.

#include "xmlleaf.h"

#include <string_view>

class TEncoding;
class TStream;
class TxmlDocument;
class TxmlItem;

// XML or HTML output of Item and its subtree; with xfoJSON the JSON writer.
// Nothing when the element cannot be saved.
void XmlSaveToStream(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                     const TEncoding* Encoding);
// JSON output of Item; TxmlJsonArray and TxmlJsonStruct write themselves as
// an array and a flat object.
void XmlSaveJsonToStream(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options,
                         std::string_view Indent, const TEncoding* Encoding);
// The whole document with its prologue, in the document's format options;
// the UTF-16 little endian mark first unless NoPreamble. In an 8-bit
// encoding, a character that the encoding lacks (as labelled) where no
// reference can stand (a name, a comment, an instruction, the DOCTYPE)
// makes the whole document UTF-8, labelled so; a stream that cannot go back
// (a hash) keeps the 8-bit form when the character is in the elements.
void XmlWriteDocument(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding, bool NoPreamble);
