/*
 * Feeds component streams, mostly written as object text and turned into binary, to the form
 * loader, the strict reader and the forgiving one, and checks what is left in the root afterwards.
 * The forgiving reader passes recoverable errors to an OnError callback, which collects them in a
 * list, while a broken stream still raises. A stream must be rewound after it is filled, before a
 * reader is put on it. Class registrations and the replacement and substitution lists are global,
 * so an entry left behind reaches later tests. The last tests cover resource headers, string and
 * file round trips, and the converter registry.
 */
#include "uq7reader.h"

#include "actnpopupext.h"
#include "actntoolbar.h"

#include "forms.h"
#include "guitest.h"
#include "menus.h"
#include "stdctrls.h"

#include "storedforms.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A form whose create handler counts its runs, so that a test can tell whether loading fired the
// handler exactly once.
class TToleForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TToleForm(TComponent* AOwner) : TForm(AOwner) {}
    void FormCreate(TObject*) { ++Created; }
    int Created = 0;
};
// Publishes the handler under the name by which form text refers to it; the class info below
// carries this table.
constexpr TMethodEntry ToleMethods[] = {PublishedMethod<&TToleForm::FormCreate>("FormCreate")};
constinit const TClassInfo TToleForm::ClassInfo =
    MakeClassInfo<TToleForm>("TToleForm", &TForm::ClassInfo, {}, ToleMethods);

TEST(Uq7Reader, FormsSkipUnknownPropertiesOfEveryKind)
{
    // The rest of the test makes sense only with the tolerant setting on, so it stops here
    // otherwise.
    ASSERT_TRUE(SkipUnknownProperties());
    // Must exist before the form loads, so that a message box raised during loading is recorded
    // and the last check can see it.
    TScriptedDialogs Dialogs;
    TToleForm Form(nullptr);
    TEdit* Edit = nullptr;
    // Field ties the local pointer to the component named Edit1; the pointer stays null if loading
    // does not create it.
    Form.InitializeForm(ReadFixture("unknown-properties-form.txt"), {Field(Edit, "Edit1")});
    EXPECT_EQ(Form.Left(), 10);
    EXPECT_EQ(Form.Width(), 250);
    EXPECT_EQ(Form.Caption(), "Tolerant");
    EXPECT_EQ(Form.Created, 1);
    ASSERT_NE(Edit, nullptr);
    EXPECT_EQ(Edit->Left(), 4);
    EXPECT_EQ(Edit->Text(), "hello");
    EXPECT_TRUE(Dialogs.Shown().empty());
}

TEST(Uq7Reader, OtherReadErrorsStillFail)
{
    TToleForm WrongKind(nullptr);
    // Left is a known property given a string where a number belongs, so the tolerance for unknown
    // properties does not cover it.
    EXPECT_THROW(WrongKind.InitializeForm("object ToleForm: TToleForm\n  Left = 'text'\nend\n"), Exception);
    TToleForm MissingClass(nullptr);
    // A class that cannot be found is an error too, even where unknown properties are skipped. A
    // second form keeps this load apart from the failed one.
    EXPECT_THROW(MissingClass.InitializeForm("object ToleForm: TToleForm\n  object X: TNoSuchClass\n  end\nend\n"),
                 Exception);
}

// ---------------------------------------------------------------------------

class TRoot : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TComponent::TComponent;
    // Gives the writer the components to store. A component in this list is owned by this object,
    // so the test on the owner passes just when this object is itself the root being written.
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override
    {
        for (int I = 0; I < ComponentCount(); ++I)
            if (Components(I)->Owner() == Root)
                Proc(Components(I));
    }
};
// The streamed name is TReaderRoot, not the C++ name, so object text must use TReaderRoot.
constinit const TClassInfo TRoot::ClassInfo = MakeClassInfo<TRoot>("TReaderRoot", &TComponent::ClassInfo);

// The replacement and the substitute of the tests.
class TReplacementMenu : public TPopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TPopupMenu::TPopupMenu;
};
constinit const TClassInfo TReplacementMenu::ClassInfo =
    MakeClassInfo<TReplacementMenu>("TReplacementMenu", &TPopupMenu::ClassInfo);

// Not related to TMainMenu on purpose: it shows that a substitute need not descend from the class
// it stands in for.
class TSubstituteTimer : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TComponent::TComponent;
};
constinit const TClassInfo TSubstituteTimer::ClassInfo =
    MakeClassInfo<TSubstituteTimer>("TSubstituteTimer", &TComponent::ClassInfo);

// Collects messages in the order reported. Each is copied into a string, since a view may not
// outlive the call. The object must outlive the reader whose OnError points to it.
class TErrors : public TObject
{
public:
    void Add(std::string_view Message) { Messages.emplace_back(Message); }
    std::vector<std::string> Messages;
};

// Expects a fresh stream: it writes at the current position, then goes back to 0, without which a
// reader would start at the end and find nothing.
void Fill(TReaderMemoryStream& Stream, std::string_view Text)
{
    const std::string Binary = ObjectTextToBinary(Text);
    Stream.WriteBuffer(Binary.data(), Binary.size());
    Stream.SetPosition(0);
}

TEST(Uq7Reader, ReplacementsSubstitutionsAndErrors)
{
    RegisterClasses({&TRoot::ClassInfo, &TReplacementMenu::ClassInfo, &TSubstituteTimer::ClassInfo});
    // The odd case is deliberate: the stream says TPopupMenu, and the lookup must match regardless
    // of case.
    AddReplacementClass("tpopupMENU", &TReplacementMenu::ClassInfo);
    GlbSubstitutionClasses->Add(&TMainMenu::ClassInfo, &TSubstituteTimer::ClassInfo);
    TReaderMemoryStream Stream;
    // The root class publishes no methods, so MissingHandler cannot be resolved; the read must go
    // on and leave OnPopup unassigned.
    Fill(Stream, "object Root: TReaderRoot\n"
                 "  object Popup: TPopupMenu\n"
                 "    OnPopup = MissingHandler\n"
                 "  end\n"
                 "  object Main: TMainMenu\n"
                 "  end\n"
                 "end\n");
    TRoot Root(nullptr);
    // Reading into an existing root fills that object and returns it rather than a new one.
    EXPECT_EQ(Stream.ReadComponent(&Root), &Root);
    auto* Popup = dynamic_cast<TReplacementMenu*>(Root.FindComponent("Popup"));
    ASSERT_NE(Popup, nullptr);
    EXPECT_FALSE(Popup->OnPopup.Assigned());
    auto* Substitute = dynamic_cast<TSubstituteTimer*>(Root.FindComponent("Main"));
    ASSERT_NE(Substitute, nullptr);
    EXPECT_EQ(Substitute->Owner(), &Root);
    // Both lists are global; left filled, they would turn the popup menus of later tests into
    // TReplacementMenu.
    GlbSubstitutionClasses->Clear();
    GlbReplacementClasses->Clear();
}

TEST(Uq7Reader, ErrorsAreReportedAndReadingGoesOn)
{
    RegisterClass(&TRoot::ClassInfo);
    TReaderMemoryStream Stream;
    // Holds two separate faults: a class that does not exist, which costs the whole component, and
    // a string for a boolean property, which costs just that property. Hence two messages, with
    // Good kept and Bad absent.
    Fill(Stream, "object Root: TReaderRoot\n"
                 "  object Bad: TNoSuchClass\n"
                 "  end\n"
                 "  object Good: TPopupMenu\n"
                 "    AutoPopup = 'text'\n"
                 "  end\n"
                 "end\n");
    TErrors Errors;
    TRoot Root(nullptr);
    {
        TReaderAcceptError Reader(Stream, 32768);
        Reader.OnError = TOnMessage(&Errors, &TErrors::Add);
        Reader.ReadRootComponent(&Root);
    }
    EXPECT_EQ(Errors.Messages.size(), 2u);
    EXPECT_NE(Root.FindComponent("Good"), nullptr);
    EXPECT_EQ(Root.FindComponent("Bad"), nullptr);
}

TEST(Uq7Reader, AMenuItemThatFailsAfterItsSubItemsIsDroppedWithThem)
{
    RegisterClass(&TRoot::ClassInfo);
    const std::string Text = "object Root: TReaderRoot\n"
                             "  object Popup: TActnPopupMenu\n"
                             "    object A: TMenuItem\n"
                             "      Caption = 'A'\n"
                             "      object A1: TMenuItem\n"
                             "        Caption = 'A1'\n"
                             "        object A1a: TMenuItem\n"
                             "          Caption = 'A1a'\n"
                             "        end\n"
                             "      end\n"
                             "      object A2: TNoSuchMenuItem\n"
                             "      end\n"
                             "    end\n"
                             "    object B: TMenuItem\n"
                             "      Caption = 'B'\n"
                             "    end\n"
                             "  end\n"
                             "end\n";
    // The nesting is A > A1 > A1a, with the faulty A2 following A1 inside A, so the failure comes
    // when finished sub-items already exist.
    const std::string Binary = ObjectTextToBinary(Text);
    const struct
    {
        const char* Name;
        std::string Binary;
        std::vector<std::string> Errors;
        int Items; // left in the popup menu; -1: the read raises
    } Cases[] = {
        {"a nested class the program lacks", Binary, {"Class TNoSuchMenuItem not found"}, 2},
        {"cut after the sub-items", Binary.substr(0, Binary.find("A2")), {}, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TReaderMemoryStream Stream;
        Stream.WriteBuffer(C.Binary.data(), C.Binary.size());
        Stream.SetPosition(0);
        TErrors Errors;
        TRoot Root(nullptr);
        TReaderAcceptError Reader(Stream, 32768);
        Reader.OnError = TOnMessage(&Errors, &TErrors::Add);
        try {
            Reader.ReadRootComponent(&Root);
            auto* Popup = dynamic_cast<TPopupMenu*>(Root.FindComponent("Popup"));
            ASSERT_NE(Popup, nullptr);
            // With the unknown class, A2 alone is lost: A and B remain, which makes 2.
            EXPECT_EQ(Popup->Items()->Count(), C.Items);
            // Follows item 0 three times, from A to A1 to A1a, to show that the sub-items read
            // before the fault are intact.
            EXPECT_EQ(Popup->Items()->Items(0)->Items(0)->Items(0)->Caption(), "A1a");
        } catch (const EReadError& E) {
            EXPECT_EQ(C.Items, -1) << E.Message();
            EXPECT_EQ(E.Message(), "Stream read error");
        }
        // The cut stream reports nothing through OnError: its failure arrives as the exception, so
        // the expected list is empty.
        EXPECT_EQ(Errors.Messages, C.Errors);
    }
}

TEST(Uq7Reader, AStyledToolbarThatFailsAfterItsControlsIsDroppedWithThem)
{
    // The toolbar frees its tool controls, which the form owns: when the
    // last one fails, the toolbar fails after the others were read.
    RegisterClass(&TActnCustomToolBar::ClassInfo);
    // Builds the form text with a chosen last tool, placed after three good ones and still inside
    // the toolbar. The edit named After follows the toolbar, so reading has to carry on past it.
    const auto Form = [](std::string_view Last) {
        return "object ToolForm: TForm\n"
               "  object Bar: TActnCustomToolBar\n"
               "    object Button1: TMyToolButton\n"
               "    end\n"
               "    object Edit1: TMyToolEdit\n"
               "      Width = 60\n"
               "    end\n"
               "    object Combo1: TMyToolComboBox\n"
               "    end\n" +
               std::string(Last) +
               "  end\n"
               "  object After: TEdit\n"
               "  end\n"
               "end\n";
    };
    const std::string Whole = ObjectTextToBinary(Form("    object Button2: TMyToolButton\n    end\n"));
    // For the unknown class, the strict reader raises while the forgiving one logs the message and
    // keeps three tools. The cut stream makes both raise, and the whole form gives both all four
    // tools.
    const struct
    {
        const char* Name;
        std::string Binary;
        std::string Raised;                 // by the reader of the program's forms
        std::vector<std::string> Forgiven;  // the forgiving reader's errors
        std::vector<std::string> Survivors; // after it, in the toolbar; empty: it raises too
    } Cases[] = {
        {"a class the program lacks",
         ObjectTextToBinary(Form("    object Tool: TNoSuchTool\n    end\n")),
         "Class TNoSuchTool not found",
         {"Class TNoSuchTool not found"},
         {"Button1", "Edit1", "Combo1"}},
        {"a cut stream", Whole.substr(0, Whole.find("Button2")), "Stream read error", {}, {}},
        {"the whole form", Whole, "", {}, {"Button1", "Edit1", "Combo1", "Button2"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each reader gets its own stream, root and error list, so the first run cannot affect the
        // second.
        for (const bool Forgiving : {false, true}) {
            TReaderMemoryStream Stream;
            Stream.WriteBuffer(C.Binary.data(), C.Binary.size());
            Stream.SetPosition(0);
            TForm Root(nullptr);
            TErrors Errors;
            std::string Raised;
            try {
                if (Forgiving) {
                    TReaderAcceptError Reader(Stream, 32768);
                    Reader.OnError = TOnMessage(&Errors, &TErrors::Add);
                    Reader.ReadRootComponent(&Root);
                } else {
                    TReader Reader(Stream);
                    Reader.ReadRootComponent(&Root);
                }
            } catch (const Exception& E) {
                Raised = E.Message();
            }
            auto* Bar = dynamic_cast<TActnCustomToolBar*>(Root.FindComponent("Bar"));
            std::vector<std::string> Survivors;
            // If the toolbar was dropped, Bar is null, the loop does not run and the list stays
            // empty. Buttons without a name are left out, as they did not come from the stream
            // under a name.
            for (int I = 0; Bar && I < Bar->ButtonCount(); ++I)
                if (!Bar->getButton(I)->Name().empty())
                    Survivors.push_back(Bar->getButton(I)->Name());
            if (Forgiving) {
                EXPECT_EQ(Errors.Messages, C.Forgiven);
                // An empty survivor list in the table stands for a raise, so exactly one of the
                // two must be empty.
                EXPECT_EQ(Raised.empty(), !C.Survivors.empty()) << Raised;
                EXPECT_EQ(Survivors, Raised.empty() ? C.Survivors : std::vector<std::string>{});
            } else {
                EXPECT_EQ(Raised, C.Raised);
                // Survivors in the table count only if nothing was raised: for the unknown class
                // the table lists three, yet the strict reader raises and must leave none.
                EXPECT_EQ(Survivors, Raised.empty() ? C.Survivors : std::vector<std::string>{});
            }
            // Edit1 is owned by the form, not by the toolbar, so it could linger in the form's
            // component list after the toolbar is gone; it must be found only after a read that
            // did not raise.
            EXPECT_EQ(Root.FindComponent("Edit1") != nullptr, Raised.empty());
        }
    }
    UnRegisterClass(&TActnCustomToolBar::ClassInfo);
}

TEST(Uq7Reader, ResourceHeaderIsSkippedWhenPresent)
{
    RegisterClass(&TRoot::ClassInfo);
    auto Source = std::make_unique<TRoot>(nullptr);
    Source->SetName("Root");
    // Owned by Source, which frees it; the ownership is also what makes GetChildren hand it to the
    // writer.
    auto* Menu = new TPopupMenu(Source.get());
    Menu->SetName("Menu");

    TReaderMemoryStream WithHeader;
    WriteComponentRes(WithHeader, "ROOT", Source.get());
    WithHeader.SetPosition(0);
    TRoot A(nullptr);
    WithHeader.ReadComponentRes(&A);
    EXPECT_NE(A.FindComponent("Menu"), nullptr);

    // The same component without a resource header: ReadComponentRes must accept this stream as
    // well.
    TReaderMemoryStream Plain;
    WriteComponent(Plain, Source.get());
    Plain.SetPosition(0);
    TRoot B(nullptr);
    Plain.ReadComponentRes(&B);
    EXPECT_NE(B.FindComponent("Menu"), nullptr);
}

TEST(Uq7Reader, StringsAndRetryingFiles)
{
    TReaderMemoryStream Stream;
    // The text is five bytes in UTF-8 but four in the stream, because the accented letter takes
    // one byte there. ReadString therefore counts stream bytes, 4, and gives back the five-byte
    // text.
    Stream.WriteString("caf\xC3\xA9");
    EXPECT_EQ(Stream.Size(), 4); // the 8-bit code page
    Stream.SetPosition(0);
    EXPECT_EQ(Stream.ReadString(4), "caf\xC3\xA9");
    const TTempFolder Folder;
    const std::string File = Folder.File("retry.bin");
    // The position is at the end after the read above, yet all 4 bytes must reach the file, so
    // saving does not depend on the position.
    Stream.SaveToFileRetry(File);
    TReaderMemoryStream Back;
    Back.LoadFromFileRetry(File);
    EXPECT_EQ(Back.Size(), 4);
    // No rewind comes first: loading has to leave the stream at its start.
    EXPECT_EQ(Back.ReadString(4), "caf\xC3\xA9");
}

TEST(Uq7Reader, ConverterRegistry)
{
    // A new registry already holds the copy converter as its default, but with conversion switched
    // off.
    TStreamConverters Registry(nullptr);
    EXPECT_EQ(Registry.DefaultConverter(), "CopyConverter");
    EXPECT_FALSE(Registry.CanConvert());
    auto* Copy = Registry.GetConverter("CopyConverter");
    ASSERT_NE(Copy, nullptr);

    TMemoryStream Input;
    Input.WriteBuffer("abc", 3);
    std::unique_ptr<TReaderMemoryStream> Output;
    // While the registry's switch is off, its converter returns false and leaves the output null.
    EXPECT_FALSE(Copy->Convert(&Input, Output));
    EXPECT_EQ(Output, nullptr);
    Registry.SetCanConvert(true);
    ASSERT_TRUE(Copy->Convert(&Input, Output));
    ASSERT_NE(Output, nullptr);
    // Input stands at its end after the write, so a size of 3 shows that the whole stream is
    // copied, not just what follows the position.
    EXPECT_EQ(Output->Size(), 3);
    try {
        // A missing input raises, unlike the switched-off case, which merely returns false.
        Copy->Convert(nullptr, Output);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "TStreamCopyConverter error: Input or Output not assigned");
    }

    auto* Second = new TStreamCopyConverter(nullptr);
    Second->SetName("Second");
    Registry.RegisterConverter(Second);
    // Registering another converter does not change the default.
    EXPECT_EQ(Registry.DefaultConverter(), "CopyConverter");
    EXPECT_EQ(Registry.Converter("Second"), Second);
    auto* Unnamed = new TStreamCopyConverter(nullptr);
    try {
        Registry.RegisterConverter(Unnamed);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Register converter error : Converter name is null");
    }
    // The registry refused this one, so it is still the test's to free.
    delete Unnamed;
    EXPECT_THROW(Registry.RegisterConverter(nullptr), Exception);
    try {
        Registry.SetDefaultConverter("Nowhere");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Converter Nowhere not found");
    }
    // The failed change must leave the previous default in place.
    EXPECT_EQ(Registry.DefaultConverter(), "CopyConverter");
    Registry.UnregisterConverter("CopyConverter");
    EXPECT_EQ(Registry.GetConverter("CopyConverter"), nullptr);
    // The default is kept as a name and outlives its converter, so a caller must expect null when
    // looking it up.
    EXPECT_EQ(Registry.DefaultConverter(), "CopyConverter");
    // Removing a name that is not registered is quietly accepted.
    Registry.UnregisterConverter("Unknown");
    TStreamCopyConverter Alone(nullptr); // outside a registry it always converts
    EXPECT_TRUE(Alone.Convert(&Input, Output));
}

} // namespace
