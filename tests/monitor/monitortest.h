#pragma once

// Helpers of the monitor tests: fixture documents and pixels of painted
// controls.

#include "xmldocstore.h"
#include "xmldocument.h"

#include "controls.h"
#include "graphics.h"

#include "storedforms.h"
#include "streams.h"

#include "testfiles.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline std::unique_ptr<TxmlDocument> FixtureDocument(std::string_view Name)
{
    auto Doc = std::make_unique<TxmlDocument>(nullptr);
    LoadfromFile(*Doc, FixturePath(Name), false);
    return Doc;
}

inline std::unique_ptr<TxmlDocument> TextDocument(std::string_view Text)
{
    auto Doc = std::make_unique<TxmlDocument>(nullptr);
    LoadfromString(*Doc, Text);
    return Doc;
}

// The control painted offscreen, and written as a screenshot for a person
// to look at.
inline QImage Painted(TControl* Control, std::string_view ScreenshotName)
{
    QImage Image = Control->Widget()->grab().toImage();
    std::filesystem::create_directories(MONITOR_ARTEFACTS_DIR);
    Image.save(QString::fromStdString(std::string(MONITOR_ARTEFACTS_DIR) + "/" + std::string(ScreenshotName)));
    return Image;
}

// The lines of the object Name in Root's stored form, as the writer
// writes them (text notation), from its "object" line to its "end".
inline std::vector<std::string> StoredObjectLines(TComponent* Root, std::string_view Name)
{
    TMemoryStream Stream;
    WriteComponent(Stream, Root);
    const std::string Text =
        ObjectBinaryToText(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
    std::vector<std::string> Lines;
    std::string Indent;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        std::size_t End = Text.find('\n', Start);
        if (End == std::string::npos)
            End = Text.size();
        std::string Line = Text.substr(Start, End - Start);
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        Start = End + 1;
        const std::size_t First = Line.find_first_not_of(' ');
        const std::string Trimmed = First == std::string::npos ? std::string() : Line.substr(First);
        if (Lines.empty()) {
            if (Trimmed.rfind("object " + std::string(Name) + ":", 0) != 0)
                continue;
            Indent = Line.substr(0, First);
        }
        Lines.push_back(Trimmed);
        if (Line == Indent + "end")
            break;
    }
    return Lines;
}

// The colour of a pixel as a TColor (0x00BBGGRR).
inline TColor PixelAt(const QImage& Image, int X, int Y)
{
    const QColor C = Image.pixelColor(X, Y);
    return static_cast<TColor>(C.red() | (C.green() << 8) | (C.blue() << 16));
}
