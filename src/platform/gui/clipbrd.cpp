/*
 * Gives the program text access to the system clipboard through Qt, converting between its UTF-8
 * strings and QString; the shared object holds no text itself.
 */
#include "clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

TClipboard* GlbClipboard = nullptr;

void InitializeClipbrd()
{
    GlbClipboard = new TClipboard;
}

void FinalizeClipbrd()
{
    // The pointer is nulled before the delete, so Clipboard() then returns nullptr, not a dangling
    // address.
    delete std::exchange(GlbClipboard, nullptr);
}

} // namespace

std::string TClipboard::AsText() const
{
    return QGuiApplication::clipboard()->text().toUtf8().toStdString();
}

void TClipboard::SetAsText(std::string_view Value)
{
    // The length is passed because a string_view need not end in a null.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size())));
}

bool TClipboard::HasText() const
{
    const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
    // Qt may return no mime data, hence the null test.
    return Data && Data->hasText();
}

void TClipboard::Clear()
{
    QGuiApplication::clipboard()->clear();
}

TClipboard* Clipboard()
{
    return GlbClipboard;
}

const TUnit UnitClipbrd = {"clipbrd", &InitializeClipbrd, &FinalizeClipbrd};
