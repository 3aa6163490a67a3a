#pragma once

// Helpers of the monitor tests: fixture documents and pixels of painted
// controls.

#include "xmldocstore.h"
#include "xmldocument.h"

#include "controls.h"
#include "graphics.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

inline std::unique_ptr<TxmlDocument> FixtureDocument(std::string_view Name)
{
    auto Doc = std::make_unique<TxmlDocument>(nullptr);
    LoadfromFile(*Doc, std::string(TEST_DATA_DIR) + "/" + std::string(Name), false);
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

// The colour of a pixel as a TColor (0x00BBGGRR).
inline TColor PixelAt(const QImage& Image, int X, int Y)
{
    const QColor C = Image.pixelColor(X, Y);
    return static_cast<TColor>(C.red() | (C.green() << 8) | (C.blue() << 16));
}
