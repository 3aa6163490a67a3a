/*
 * Streams forms from text to binary and reads them back, checking that failures part way through
 * nested menus or controls leave a consistent result. Two readers take the same bytes: the plain
 * one, which raises at the first error, and one whose Error override lets it go on. The tables
 * pair each input with the message the first must raise and the tree the second must build. The
 * slow tests feed randomly damaged copies of valid streams through both readers and count how many
 * load and how many raise.
 */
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
    // True means the error is dealt with and reading goes on; a cut stream still raises, as the
    // tables below expect.
    bool Error(const std::string&) override { return true; }
};

// The captions of an item's sub-items, nested ones in brackets.
std::string MenuTree(const TMenuItem* Item)
{
    // Recursion adds a bracketed list where an item has sub-items, so Ouvrir followed by a parent
    // of un and deux reads "Ouvrir,Parent(un,deux)".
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
    // Writing left the position at the end, so it goes back to the start before the reader begins.
    Stream.SetPosition(0);
    // The form lives in this call alone, so its tree has to be taken before returning, and a
    // half-read form is destroyed here too.
    TForm Form(nullptr);
    try {
        TAnyReader Reader(Stream);
        Reader.ReadRootComponent(&Form);
    } catch (const Exception& E) {
        // Tree is left untouched on this path, which is why callers that expect an error compare
        // it with an empty string.
        return E.Message();
    }
    if (Tree) {
        // A component that was not read, or has another type, gives null and shows as "-".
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
    // Only a non-fatal check fits in a function that returns a value; if the marker were missing,
    // the replace below would throw std::out_of_range.
    EXPECT_NE(At, std::string::npos);
    return Text.replace(At, Marker.size(), Second);
}

TEST(StoredMenuForm, AnItemThatFailsAfterItsSubItemsTakesThemOutOfTheReadBeforeTheyGo)
{
    // The form without miSecond. It is used for the cut stream, which ends just before the name
    // miQuit in the binary.
    const std::string Whole = ObjectTextToBinary(FormWith(""));
    // The literal is split after \xA9 because a hex escape takes in as many hex digits as follow,
    // and the "ce" of "cents" would be read as part of it.
    const std::string Full = "Fichier(Ouvrir,R\xC3\xA9"
                             "cents(un,deux(trois)),-,Quitter) | Copier(Tout)";
    // With an unknown class the forgiving reader loses the whole item, leaving "un" alone; with a
    // bad value it keeps the item and the sub-item below it, so the full tree comes out.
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
        // The second reader must raise exactly where the table gives no tree.
        EXPECT_EQ(Raised.empty(), !C.Tree.empty()) << Raised;
        EXPECT_EQ(Tree, C.Tree);
    }
}

// The names of a control's children, nested ones in brackets.
std::string ControlTree(const TWinControl* Parent)
{
    std::string Text;
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        const TControl* C = Parent->Controls(I);
        Text += (I > 0 ? "," : "") + C->Name();
        // A label is a TControl but no TWinControl, so it fails the cast and is listed without
        // brackets.
        if (auto* W = dynamic_cast<const TWinControl*>(C); W && W->ControlCount() > 0)
            Text += "(" + ControlTree(W) + ")";
    }
    return Text;
}

TEST(StoredControlForm, ControlsThatFailAfterTheirChildrenTakeThemOutOfTheReadBeforeTheyGo)
{
    // A page control, its sheet and a panel each fail after child controls
    // were read when the last child of the panel does.
    const auto Form = [](std::string_view Last) {
        // Last goes in as the final child of Panel2, after Edit2, so when it fails there are
        // finished siblings and open parents at three levels.
        return "object ControlForm: TForm\n"
               "  object Page: TPageControl\n"
               "    object Sheet1: TTabSheet\n"
               "      object Panel2: TPanel\n"
               "        object Edit2: TEdit\n"
               "          Text = 'deux'\n"
               "        end\n" +
               std::string(Last) +
               "      end\n"
               "      object Label1: TLabel\n"
               "        Caption = 'un'\n"
               "      end\n"
               "    end\n"
               "  end\n"
               "  object After: TEdit\n"
               "  end\n"
               "end\n";
    };
    // The undamaged form serves twice: whole as the last case, and cut just before the name
    // Label1, when Panel2 and its children have been read but Sheet1 is still open.
    const std::string Whole = ObjectTextToBinary(Form("        object Box: TCheckBox\n        end\n"));
    const struct
    {
        const char* Name;
        std::string Binary;
        std::string Raised; // by the reader of the program's forms
        std::string Tree;   // read by a reader that goes on after errors; empty: it raises too
    } Cases[] = {
        {"a class the program lacks",
         ObjectTextToBinary(Form("        object Box: TNoSuchControl\n        end\n")),
         "Class TNoSuchControl not found", "Page(Sheet1(Panel2(Edit2),Label1)),After"},
        {"a value of the wrong kind",
         ObjectTextToBinary(Form("        object Box: TCheckBox\n          Checked = 'oui'\n        end\n")),
         "Invalid property value", "Page(Sheet1(Panel2(Edit2,Box),Label1)),After"},
        {"a cut stream", Whole.substr(0, Whole.find("Label1")), "Stream read error", ""},
        {"the whole form", Whole, "", "Page(Sheet1(Panel2(Edit2,Box),Label1)),After"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each reader gets a stream and a form of its own, so nothing left by the first run can
        // affect the second.
        for (const bool GoingOn : {false, true}) {
            TMemoryStream Stream;
            Stream.WriteBuffer(C.Binary.data(), C.Binary.size());
            Stream.SetPosition(0);
            // Declared outside the try block so that it outlives the exception and can be
            // inspected for leftovers.
            TForm Root(nullptr);
            std::string Raised;
            try {
                // The reader is destroyed on leaving the try block, before the checks look at the
                // form.
                std::unique_ptr<TReader> Reader =
                    GoingOn ? std::make_unique<TGoingOnReader>(Stream) : std::make_unique<TReader>(Stream);
                Reader->ReadRootComponent(&Root);
            } catch (const Exception& E) {
                Raised = E.Message();
            }
            if (!GoingOn) {
                EXPECT_EQ(Raised, C.Raised);
                // After an error no control at all may remain on the form, not even those read in
                // full before it.
                EXPECT_EQ(ControlTree(&Root), Raised.empty() ? C.Tree : "");
            } else {
                EXPECT_EQ(Raised.empty(), !C.Tree.empty()) << Raised;
                EXPECT_EQ(ControlTree(&Root), Raised.empty() ? C.Tree : "");
            }
            // Whatever was read is whole: each survivor answers.
            for (int I = 0; I < Root.ComponentCount(); ++I)
                EXPECT_FALSE(Root.Components(I)->Name().empty());
        }
    }
}

// Damage as a disk or a transfer makes it: bytes changed, cut, lost or
// repeated; both readers either load the form or raise, and never touch
// what they freed (valgrind runs this in the memcheck test).
void DamageAndRead(const std::string& Binary, unsigned Seed)
{
    // The undamaged bytes must load, or errors counted below would say nothing about the damage.
    ASSERT_EQ(ReadForm<TReader>(Binary), "");
    // A fixed seed repeats the same sequence on each run, so the round number in a failure message
    // leads back to the same bytes.
    std::mt19937 Random(Seed);
    // Answers 0 to N - 1; N must not be 0, as N - 1 would wrap around.
    const auto Below = [&](std::size_t N) { return std::uniform_int_distribution<std::size_t>(0, N - 1)(Random); };
    int Loaded = 0, Raised = 0;
    for (int Round = 0; Round < 2000; ++Round) {
        std::string Damaged = Binary;
        // One to three changes, fewer if the data shrinks to 8 bytes or less; the size check also
        // keeps the argument of Below above zero in the next line.
        for (std::size_t Changes = 1 + Below(3); Changes > 0 && Damaged.size() > 8; --Changes) {
            const std::size_t At = 4 + Below(Damaged.size() - 4); // the signature stays
            // One to 24 bytes, clamped to what is left: with 100 bytes and At at 95, Span is at
            // most 5.
            const std::size_t Span = std::min<std::size_t>(1 + Below(24), Damaged.size() - At);
            switch (Below(5)) {
            case 0: Damaged[At] = static_cast<char>(Below(256)); break;
            case 1: Damaged[At] = static_cast<char>(Below(0x15)); break; // another value tag
            // At is 4 or more, so even the shortest cut keeps the signature.
            case 2: Damaged.resize(At); break;
            case 3: Damaged.erase(At, Span); break;
            // A copy of the span goes in right before the span itself, so those bytes appear twice
            // in a row.
            default: Damaged.insert(At, Damaged.substr(At, Span)); break;
            }
        }
        SCOPED_TRACE(Round);
        (ReadForm<TReader>(Damaged).empty() ? Loaded : Raised) += 1;
        (ReadForm<TGoingOnReader>(Damaged).empty() ? Loaded : Raised) += 1;
    }
    // 2000 rounds with two readers give 4000 results. Both outcomes must turn up, or the damage
    // would be too weak or too heavy to exercise both paths.
    EXPECT_GT(Loaded, 0);
    EXPECT_GT(Raised, 0);
}

TEST(StoredMenuFormSlow, TwoThousandDamagedFormsLoadOrRaise)
{
    // The item in the middle has a sub-item of its own, so damage can strike at three levels of
    // nesting below the menu.
    DamageAndRead(ObjectTextToBinary(FormWith("        object miSecond: TMenuItem\n"
                                              "          Caption = 'deux'\n"
                                              "          object miThird: TMenuItem\n"
                                              "          end\n        end\n")),
                  7321);
}

TEST(StoredControlFormSlow, TwoThousandDamagedFormsLoadOrRaise)
{
    // Controls inside controls inside controls, a page control's sheets
    // among them.
    DamageAndRead(ObjectTextToBinary("object ControlForm: TForm\n"
                                     "  object Page: TPageControl\n"
                                     "    object Sheet1: TTabSheet\n"
                                     "      object Panel2: TPanel\n"
                                     "        object Edit2: TEdit\n"
                                     "          Text = 'deux'\n"
                                     "        end\n"
                                     "        object Group: TGroupBox\n"
                                     "          object Box: TCheckBox\n"
                                     "            Checked = True\n"
                                     "          end\n"
                                     "          object Label2: TLabel\n"
                                     "            Caption = 'trois'\n"
                                     "          end\n"
                                     "        end\n"
                                     "      end\n"
                                     "    end\n"
                                     "    object Sheet2: TTabSheet\n"
                                     "      object Button1: TButton\n"
                                     "        Caption = 'OK'\n"
                                     "      end\n"
                                     "    end\n"
                                     "  end\n"
                                     "  object After: TEdit\n"
                                     "  end\n"
                                     "end\n"),
                  9417);
}

} // namespace
