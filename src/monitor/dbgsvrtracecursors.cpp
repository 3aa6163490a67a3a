// The window of a server's prepared queries.

#include "dbgsvrtrace.h"
#include "dbgsvrtrace_p.h"

#include "dbgexplorertab.h"
#include "dlgfwright.h"
#include "dbgsqlgrid.h"
#include "xmlhttpcaller.h"
#include "xmltree.h"
#include "xmltreegrid.h"

#include "xmlrpcprs.h"

#include "xmldocument.h"
#include "xmlitem.h"
#include "xmldocstore.h"

#include "comctrls.h"
#include "stdctrls.h"
#include "extctrls.h"

using namespace dbgsvrtrace_detail;

namespace {

// Shows the prepared queries of one database in a window built from an embedded form text.
// ShowPreparedQueries creates the window, loads its document with a copy of the reply and then
// shows it; FormShow turns the children of the top element into list rows, so the document has to
// be loaded before Show. Closing the window frees it, together with its document.
constexpr char ShowCursorsText[] = R"(object fmShowCursors: TfmShowCursors
  Left = 60
  Top = 60
  Width = 700
  Height = 420
  OnClose = FormClose
  OnShow = FormShow
  object Memo1: TMemo
    Left = 0
    Top = 262
    Width = 700
    Height = 129
    Align = alBottom
    ScrollBars = ssBoth
    Lines.Strings = (
      'Requ'#234'tes dupliqu'#233'es :')
  end
  object Splitter1: TSplitter
    Left = 0
    Top = 259
    Width = 700
    Height = 3
    Align = alBottom
  end
  object lvSQL: TListView
    Left = 0
    Top = 0
    Width = 700
    Height = 259
    Align = alClient
    ViewStyle = vsReport
    Columns = <
      item
        Caption = 'Session'
        Width = 90
      end
      item
        Caption = 'Prepar'#233
      end
      item
        Caption = 'SQL'
        Width = 1000
      end>
  end
end
)";

// The OnShow and OnClose names in the form text refer to these entries: rename a handler in both
// places.
constexpr TMethodEntry ShowCursorsMethods[] = {
    PublishedHandler<&TfmShowCursors::FormShow>("FormShow"),
    PublishedHandler<&TfmShowCursors::FormClose>("FormClose"),
};

} // namespace

TfmShowCursors::TfmShowCursors(TComponent* AOwner)
    : TForm(AOwner), FItems(std::make_unique<TxmlDocument>(nullptr))
{
    InitializeForm(ShowCursorsText, {Field(lvSQL, "lvSQL"), Field(Memo1, "Memo1")});
}

TfmShowCursors::~TfmShowCursors()
{
    // Called here while the object is still a TfmShowCursors and FItems still exists; by the time
    // the base destructor runs, both are gone.
    BeforeDestruction();
}

void TfmShowCursors::FormShow(TObject*)
{
    lvSQL->Items()->Clear();
    TxmlItem* Top = FItems->DocumentElement();
    // A document without a top element leaves the list empty.
    for (int I = 0; Top && I < Top->Count(); ++I) {
        const TxmlItem* Query = Top->Items(I);
        TListItem* Row = lvSQL->Items()->Add();
        Row->SetCaption(Query->AttributeValue("session"));
        Row->SubItems()->Add(Query->AttributeValue("prepared"));
        Row->SubItems()->Add(Decoded(*Query, "sql"));
    }
}

void TfmShowCursors::FormClose(TObject*, TCloseAction& Action)
{
    Action = caFree;
}

TfmShowCursors* ShowPreparedQueries(std::string_view Caption, TxmlDocument& Reply)
{
    auto* Window = new TfmShowCursors(nullptr);
    Window->SetCaption(Caption);
    try {
        // The copy is made through text, so the window shares nothing with Reply. The window has
        // no owner, so a copy that fails has to delete it here.
        LoadfromString(Window->Items(), SaveToString(Reply));
    } catch (...) {
        delete Window;
        throw;
    }
    Window->Show();
    return Window;
}

constinit const TClassInfo TfmShowCursors::ClassInfo =
    MakeClassInfo<TfmShowCursors>("TfmShowCursors", &TForm::ClassInfo, {}, ShowCursorsMethods);
