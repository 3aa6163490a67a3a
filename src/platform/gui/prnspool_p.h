#pragma once

// Shared by the Qt-backed print service and the test kit's fake: paper
// codes to Qt's sizes, and the metrics of a page layout.

#include "prnspool.h"

#include <QPageLayout>
#include <QPageSize>

#include <string>
#include <vector>

class QPrinter;

// Qt's size of a paper code (A4 for the default, custom and unknown codes).
QPageSize::PageSizeId PageSizeIdOf(int PaperCode);
// The paper code of Qt's size; DMPAPER_USER for a size outside the table.
short PaperCodeOf(QPageSize::PageSizeId Id);
QPageLayout::Orientation OrientationOf(const TDeviceMode* Mode);
// The printable page, paper and offsets of Layout at Resolution.
TDeviceMetrics LayoutMetrics(const QPageLayout& Layout, int Resolution);
// The families the font database offers; printers use the system's fonts.
std::vector<std::string> SystemFontFamilies();

void ApplyDeviceMode(QPrinter& Printer, const TDeviceMode* Mode);
TDeviceMetrics PrinterMetrics(QPrinter& Printer);
