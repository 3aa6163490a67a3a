#pragma once

// Whether a list's column titles and texts fit the widths its form gives.

#include "comctrls.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTreeWidget>

#include <string>
#include <vector>

// The column titles of List that its font cuts, each followed by " (cells)"
// when the rows' texts of that column are cut too; hidden (0-wide) columns
// are left out.
inline std::vector<std::string> CutColumns(TListView* List)
{
    auto* Tree = static_cast<QTreeWidget*>(List->Widget());
    const QAbstractItemView* View = Tree;
    std::vector<std::string> Cut;
    for (int C = 0; C < List->Columns()->Count(); ++C) {
        const TListColumn* Column = List->Columns()->Items(C);
        if (Column->Width() == 0)
            continue;
        if (Tree->header()->sectionSizeHint(C) > Column->Width())
            Cut.push_back(Column->Caption());
        if (View->sizeHintForColumn(C) > Column->Width())
            Cut.push_back(Column->Caption() + " (cells)");
    }
    return Cut;
}
