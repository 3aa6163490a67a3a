#pragma once

// What the SVG unit's own sources share.

// Builds and frees SvgStyleTable (the unit's start and end).
void BuildSvgStyleTable();
void FreeSvgStyleTable();
