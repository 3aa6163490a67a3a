#pragma once

// The text that elements and documents produce: XML with optional line
// breaks and indentation, HTML (void elements, minimised attributes, encoded
// links, raw script and style text, the content type in the head) and JSON,
// in which elements become members, arrays and objects. XML and HTML carry
// U+FFFD for each character that XML refuses even as a reference (see
// HoldsNonXmlChar), and a carriage return in a text as a reference. An
// element under xml:space="preserve", or one that keeps its texts as
// written, has its texts written untrimmed and nothing of the layout inside
// it; so have its descendants, down to one that says xml:space="default".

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
// in UTF-16 its byte-order mark first (either order) unless NoPreamble. In an 8-bit
// encoding, a character that the encoding lacks (as labelled) where no
// reference can stand (a name, a comment, an instruction, the DOCTYPE)
// makes the whole document UTF-8, labelled so; a stream that cannot go back
// (a hash) keeps the 8-bit form when the character is in the elements.
void XmlWriteDocument(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding, bool NoPreamble);
