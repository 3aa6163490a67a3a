#include "dialogs.h"

#include "forms.h"

#include "format.h"
#include "sysutils.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace {

QString ToQ(std::string_view S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

std::string FromQ(const QString& S)
{
    return S.toUtf8().toStdString();
}

// The last window without modality that had the focus: right after a
// modal window closed (a file dialog, a call's progress window) the window
// manager may not have given the focus back yet, and a box then belongs to
// the window the user was working in, not to the middle of the screen.
QPointer<QWidget>* LastWorkWindow = nullptr;
// Holds the focus watch; freeing it ends the watch.
QObject* FocusWatch = nullptr;

void NoteFocus(QWidget*, QWidget* Now)
{
    if (!Now || !LastWorkWindow)
        return;
    QWidget* Window = Now->window();
    if (!Window->isModal() && Window->windowType() != Qt::Popup)
        *LastWorkWindow = Window;
}

QWidget* DialogParent()
{
    if (QWidget* Active = QApplication::activeWindow())
        return Active;
    if (QWidget* Modal = QApplication::activeModalWidget())
        return Modal;
    if (LastWorkWindow && *LastWorkWindow && (*LastWorkWindow)->isVisible())
        return LastWorkWindow->data();
    return nullptr;
}

// Qt's dialogs: the service the program runs with.
class TQtDialogService final : public IDialogService
{
public:
    void ShowMessage(std::string_view Title, std::string_view Message) override
    {
        QMessageBox::information(DialogParent(), ToQ(Title), ToQ(Message));
    }

    TModalResult MessageDlg(std::string_view Title, std::string_view Message, TMsgDlgType Type,
                            TMsgDlgButtons Buttons) override
    {
        QMessageBox Box(DialogParent());
        Box.setWindowTitle(ToQ(Title));
        Box.setText(ToQ(Message));
        switch (Type) {
        case mtWarning: Box.setIcon(QMessageBox::Warning); break;
        case mtError: Box.setIcon(QMessageBox::Critical); break;
        case mtInformation: Box.setIcon(QMessageBox::Information); break;
        case mtConfirmation: Box.setIcon(QMessageBox::Question); break;
        case mtCustom: break;
        }
        struct TButtonText { TMsgDlgBtn Button; const char* Caption; QMessageBox::ButtonRole Role; };
        static constexpr TButtonText Texts[] = {
            {mbYes, "&Oui", QMessageBox::YesRole},          {mbNo, "&Non", QMessageBox::NoRole},
            {mbOK, "OK", QMessageBox::AcceptRole},           {mbCancel, "Annuler", QMessageBox::RejectRole},
            {mbAbort, "&Abandonner", QMessageBox::RejectRole}, {mbRetry, "&Réessayer", QMessageBox::AcceptRole},
            {mbIgnore, "&Ignorer", QMessageBox::AcceptRole}, {mbAll, "&Tous", QMessageBox::YesRole},
            {mbNoToAll, "N&on à tout", QMessageBox::NoRole}, {mbYesToAll, "Oui à &tout", QMessageBox::YesRole},
            {mbHelp, "&Aide", QMessageBox::HelpRole}};
        std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> Made;
        for (const auto& T : Texts)
            if (Buttons.Contains(T.Button))
                Made.emplace_back(Box.addButton(QString::fromUtf8(T.Caption), T.Role), T.Button);
        Box.exec();
        for (const auto& [Button, Which] : Made)
            if (Box.clickedButton() == Button)
                return ModalResultOf(Which);
        return mrCancel;
    }

    bool InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value) override
    {
        bool Ok = false;
        const QString Text =
            QInputDialog::getText(DialogParent(), ToQ(Caption), ToQ(Prompt), QLineEdit::Normal, ToQ(Value), &Ok);
        if (Ok)
            Value = FromQ(Text);
        return Ok;
    }

    bool FileDialog(TFileDialogRequest& Request) override
    {
        QFileDialog Dialog(DialogParent(), ToQ(Request.Title), ToQ(Request.InitialDir));
        Dialog.setAcceptMode(Request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        Dialog.setFileMode(Request.Save ? QFileDialog::AnyFile
                                        : Request.AllowMultiSelect ? QFileDialog::ExistingFiles
                                                                   : QFileDialog::ExistingFile);
        if (!Request.DefaultExt.empty())
            Dialog.setDefaultSuffix(ToQ(Request.DefaultExt));
        QStringList Filters;
        for (const TFilterEntry& F : ParseDialogFilter(Request.Filter))
            Filters << ToQ(NameFilter(F));
        if (!Filters.isEmpty()) {
            Dialog.setNameFilters(Filters);
            const int Index = std::clamp(Request.FilterIndex, 1, static_cast<int>(Filters.size())) - 1;
            Dialog.selectNameFilter(Filters[Index]);
        }
        if (!Request.FileName.empty())
            Dialog.selectFile(ToQ(Request.FileName));
        if (Dialog.exec() != QDialog::Accepted)
            return false;
        Request.Files.clear();
        for (const QString& F : Dialog.selectedFiles())
            Request.Files.push_back(FromQ(F));
        Request.FileName = Request.Files.empty() ? std::string() : Request.Files.front();
        Request.FilterIndex = static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter())) + 1;
        return true;
    }

    void ShowException(std::string_view Title, std::string_view Message) override
    {
        QMessageBox::critical(DialogParent(), ToQ(Title), ToQ(Message));
    }
};

IDialogService* DefaultService = nullptr;
IDialogService* CurrentService = nullptr;
std::unique_ptr<QTranslator> QtTranslation;

std::string AppTitle()
{
    return Application ? Application->Title() : std::string();
}

void InitializeDialogs()
{
    DefaultService = new TQtDialogService;
    CurrentService = DefaultService;
    LastWorkWindow = new QPointer<QWidget>;
    if (qApp) {
        FocusWatch = new QObject;
        QObject::connect(qApp, &QApplication::focusChanged, FocusWatch, &NoteFocus);
    }
}

void FinalizeDialogs()
{
    delete std::exchange(FocusWatch, nullptr);
    delete std::exchange(LastWorkWindow, nullptr);
    if (QtTranslation)
        QCoreApplication::removeTranslator(QtTranslation.get());
    QtTranslation.reset();
    CurrentService = nullptr;
    delete std::exchange(DefaultService, nullptr);
}

} // namespace

TModalResult ModalResultOf(TMsgDlgBtn Button)
{
    switch (Button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

IDialogService& DialogService()
{
    if (!CurrentService)
        throw EInvalidOperation("Dialogs not initialized");
    return *CurrentService;
}

IDialogService* SetDialogService(IDialogService* Service)
{
    return std::exchange(CurrentService, Service ? Service : DefaultService);
}

void ShowMessage(std::string_view Message)
{
    DialogService().ShowMessage(AppTitle(), Message);
}

TModalResult MessageDlg(std::string_view Message, TMsgDlgType Type, TMsgDlgButtons Buttons, int /*HelpCtx*/)
{
    return DialogService().MessageDlg(AppTitle(), Message, Type, Buttons);
}

bool InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value)
{
    return DialogService().InputQuery(Caption, Prompt, Value);
}

std::string InputBox(std::string_view Caption, std::string_view Prompt, std::string_view Default)
{
    std::string Value(Default);
    if (!InputQuery(Caption, Prompt, Value))
        return std::string(Default);
    return Value;
}

std::string NameFilter(const TFilterEntry& Entry)
{
    std::string Patterns = Entry.Patterns;
    std::replace(Patterns.begin(), Patterns.end(), ';', ' ');
    // A description that shows its patterns already keeps them once; the
    // dialog reads the patterns from the last parentheses either way.
    const std::string Shown = "(" + Patterns + ")";
    const std::string& D = Entry.Description;
    if (D.size() >= Shown.size() && D.compare(D.size() - Shown.size(), Shown.size(), Shown) == 0)
        return D;
    return D + " " + Shown;
}

bool InstallQtTranslation(std::string_view Language)
{
    if (QtTranslation) {
        QCoreApplication::removeTranslator(QtTranslation.get());
        QtTranslation.reset();
    }
    if (Language.empty())
        return true;
    auto Translator = std::make_unique<QTranslator>();
    if (!Translator->load("qtbase_" + ToQ(Language), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(Translator.get());
    QtTranslation = std::move(Translator);
    return true;
}

std::vector<TFilterEntry> ParseDialogFilter(std::string_view Filter)
{
    std::vector<TFilterEntry> Entries;
    while (!Filter.empty()) {
        const auto Bar = Filter.find('|');
        if (Bar == std::string_view::npos)
            throw EConvertError(Format("Invalid filter: %s", {std::string(Filter)}));
        TFilterEntry E;
        E.Description = Filter.substr(0, Bar);
        Filter.remove_prefix(Bar + 1);
        const auto Next = Filter.find('|');
        E.Patterns = Filter.substr(0, Next);
        Filter = Next == std::string_view::npos ? std::string_view() : Filter.substr(Next + 1);
        Entries.push_back(std::move(E));
    }
    return Entries;
}

// ---------------------------------------------------------------- file dialogs

namespace {

constexpr TPropInfo OpenDialogProps[] = {
    Property<&TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt>("DefaultExt", TypeInfoString),
    Property<&TOpenDialog::FileName, &TOpenDialog::SetFileName>("FileName", TypeInfoString),
    Property<&TOpenDialog::Filter, &TOpenDialog::SetFilter>("Filter", TypeInfoString),
    Property<&TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex>("FilterIndex", TypeInfoInteger).WithDefault(1),
    Property<&TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir>("InitialDir", TypeInfoString),
    Property<&TOpenDialog::Title, &TOpenDialog::SetTitle>("Title", TypeInfoString),
};

} // namespace

constinit const TClassInfo TOpenDialog::ClassInfo =
    MakeClassInfo<TOpenDialog>("TOpenDialog", &TComponent::ClassInfo, OpenDialogProps);
constinit const TClassInfo TSaveDialog::ClassInfo = MakeClassInfo<TSaveDialog>("TSaveDialog", &TOpenDialog::ClassInfo);

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

bool TOpenDialog::Execute()
{
    return Run(/*Save=*/false);
}

bool TSaveDialog::Execute()
{
    return Run(/*Save=*/true);
}

bool TOpenDialog::Run(bool Save)
{
    TFileDialogRequest Request;
    Request.Save = Save;
    Request.Title = FTitle;
    Request.Filter = FFilter;
    Request.FilterIndex = FFilterIndex;
    Request.InitialDir = FInitialDir;
    Request.DefaultExt = FDefaultExt;
    Request.FileName = FFileName;
    Request.AllowMultiSelect = FOptions.Contains(ofAllowMultiSelect);
    if (!DialogService().FileDialog(Request))
        return false;
    FFileName = Request.FileName;
    FFiles = Request.Files;
    FFilterIndex = Request.FilterIndex;
    return true;
}

const TUnit UnitDialogs = {"dialogs", &InitializeDialogs, &FinalizeDialogs};
