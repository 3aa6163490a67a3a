#include "forms.h"
#include "menus.h"

#include "storedforms.h"
#include "streams.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

// Carries on after every error, as a forgiving reader does.
class TGoingOnReader : public TReader
{
public:
    using TReader::TReader;
    bool Error(const std::string&) override { return true; }
};

// The captions of an item's sub-items, nested ones in brackets.
std::string MenuTree(const TMenuItem* Item)
{
    std::string Text;
    for (int I = 0; I < Item->Count(); ++I) {
        Text += I > 0 ? "," : "";
        Text += Item->Items(I)->Caption();
        if (Item->Items(I)->Count() > 0)
            Text += "(" + MenuTree(Item->Items(I)) + ")";
    }
    return Text;
}

// Reads Binary into a new form; answers the error raised, empty when none.
template <class TAnyReader>
std::string ReadForm(const std::string& Binary, std::string* Tree = nullptr)
{
    TMemoryStream Stream;
    Stream.WriteBuffer(Binary.data(), Binary.size());
    Stream.SetPosition(0);
    TForm Form(nullptr);
    try {
        TAnyReader Reader(Stream);
        Reader.ReadRootComponent(&Form);
    } catch (const Exception& E) {
        return E.Message();
    }
    if (Tree) {
        auto* Main = dynamic_cast<TMainMenu*>(Form.FindComponent("MainMenu1"));
        auto* Popup = dynamic_cast<TPopupMenu*>(Form.FindComponent("PopupMenu1"));
        *Tree = (Main ? MenuTree(Main->Items()) : "-") + " | " + (Popup ? MenuTree(Popup->Items()) : "-");
    }
    return {};
}

// The sample form with its sub-item "miSecond" replaced by Second.
std::string FormWith(std::string_view Second)
{
    std::string Text = ReadFixture("nested-menus-form.txt");
    const std::string Marker = "        object miSecond: TMenuItem\n          Caption = 'deux'\n        end\n";
    const auto At = Text.find(Marker);
    EXPECT_NE(At, std::string::npos);
    return Text.replace(At, Marker.size(), Second);
}

TEST(StoredMenuForm, AnItemThatFailsAfterItsSubItemsTakesThemOutOfTheReadBeforeTheyGo)
{
    const std::string Whole = ObjectTextToBinary(FormWith(""));
    const std::string Full = "Fichier(Ouvrir,R\xC3\xA9"
                             "cents(un,deux(trois)),-,Quitter) | Copier(Tout)";
    const struct
    {
        const char* Name;
        std::string Binary;
        std::string Raised; // by the reader of the program's forms
        std::string Tree;   // read by a reader that goes on after errors; empty: it raises too
    } Cases[] = {
        {"a nested item naming a class the program lacks",
         ObjectTextToBinary(FormWith("        object miSecond: TNoSuchMenuItem\n          Caption = 'deux'\n"
                                     "        end\n")),
         "Class TNoSuchMenuItem not found",
         "Fichier(Ouvrir,R\xC3\xA9"
         "cents(un),-,Quitter) | Copier(Tout)"},
        {"a nested item with a value of the wrong kind",
         ObjectTextToBinary(FormWith("        object miSecond: TMenuItem\n          Caption = 'deux'\n"
                                     "          Checked = 'oui'\n"
                                     "          object miThird: TMenuItem\n            Caption = 'trois'\n"
                                     "          end\n        end\n")),
         "Invalid property value", Full},
        {"a cut stream", Whole.substr(0, Whole.find("miQuit")), "Stream read error", ""},
        {"an item named again inside its own sub-menu",
         ObjectTextToBinary(FormWith("        inherited miRecent: TMenuItem\n          Caption = 'encore'\n"
                                     "        end\n")),
         "", "Fichier(Ouvrir,encore(un),-,Quitter) | Copier(Tout)"},
        {"the whole form",
         ObjectTextToBinary(FormWith("        object miSecond: TMenuItem\n"
                                     "          Caption = 'deux'\n"
                                     "          object miThird: TMenuItem\n"
                                     "            Caption = 'trois'\n          end\n"
                                     "        end\n")),
         "", Full},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ReadForm<TReader>(C.Binary), C.Raised);
        std::string Tree;
        const std::string Raised = ReadForm<TGoingOnReader>(C.Binary, &Tree);
        EXPECT_EQ(Raised.empty(), !C.Tree.empty()) << Raised;
        EXPECT_EQ(Tree, C.Tree);
    }
}

// Damage as a disk or a transfer makes it: bytes changed, cut, lost or
// repeated; both readers either load the form or raise, and never touch
// what they freed (valgrind runs this in the memcheck test).
TEST(StoredMenuFormSlow, TwoThousandDamagedFormsLoadOrRaise)
{
    const std::string Binary = ObjectTextToBinary(FormWith("        object miSecond: TMenuItem\n"
                                                           "          Caption = 'deux'\n"
                                                           "          object miThird: TMenuItem\n"
                                                           "          end\n        end\n"));
    std::mt19937 Random(7321);
    const auto Below = [&](std::size_t N) { return std::uniform_int_distribution<std::size_t>(0, N - 1)(Random); };
    int Loaded = 0, Raised = 0;
    for (int Round = 0; Round < 2000; ++Round) {
        std::string Damaged = Binary;
        for (std::size_t Changes = 1 + Below(3); Changes > 0 && Damaged.size() > 8; --Changes) {
            const std::size_t At = 4 + Below(Damaged.size() - 4); // the signature stays
            const std::size_t Span = std::min<std::size_t>(1 + Below(24), Damaged.size() - At);
            switch (Below(5)) {
            case 0: Damaged[At] = static_cast<char>(Below(256)); break;
            case 1: Damaged[At] = static_cast<char>(Below(0x15)); break; // another value tag
            case 2: Damaged.resize(At); break;
            case 3: Damaged.erase(At, Span); break;
            default: Damaged.insert(At, Damaged.substr(At, Span)); break;
            }
        }
        SCOPED_TRACE(Round);
        (ReadForm<TReader>(Damaged).empty() ? Loaded : Raised) += 1;
        (ReadForm<TGoingOnReader>(Damaged).empty() ? Loaded : Raised) += 1;
    }
    EXPECT_GT(Loaded, 0);
    EXPECT_GT(Raised, 0);
}

} // namespace
