#pragma once

// The automation service's list replies as the tests read and write them: the
// result code (an error text after a negative one), a Cardinal count, then
// the records in their wire order.

#include "ipc_streamutils.h"

#include <cstdint>
#include <string>
#include <vector>

struct TTaskRecord
{
    std::string Caption, Name, Society, User;
    TDateTime LastExecution = 0;
    std::string Params, DatabaseUrl, LineOID, ShareSociety, AuthDirectory, Group, GroupOID, PublishingPath;
    std::int32_t ShareMode = 0;
    std::string Organization;
};

struct TMessageRecord
{
    TDateTime When = 0;
    std::int32_t Level = 0;
    std::string Sender, Text;
};

template <class TRecord>
struct TListReply
{
    std::int32_t Result = 0;
    std::string Error;
    std::vector<TRecord> Records;
};

// Where each count of a reply begins (the record count and every String's
// byte count), for tests that damage them.
using TCountOffsets = std::vector<std::int64_t>;

inline std::string ReadCountedString(TParamStream& Stream, TCountOffsets* Offsets)
{
    if (Offsets)
        Offsets->push_back(Stream.Position());
    return Stream.ReadString();
}

inline TTaskRecord ReadTask(TParamStream& S, TCountOffsets* O = nullptr)
{
    TTaskRecord T;
    T.Caption = ReadCountedString(S, O);
    T.Name = ReadCountedString(S, O);
    T.Society = ReadCountedString(S, O);
    T.User = ReadCountedString(S, O);
    T.LastExecution = S.ReadDateTime();
    T.Params = ReadCountedString(S, O);
    T.DatabaseUrl = ReadCountedString(S, O);
    T.LineOID = ReadCountedString(S, O);
    T.ShareSociety = ReadCountedString(S, O);
    T.AuthDirectory = ReadCountedString(S, O);
    T.Group = ReadCountedString(S, O);
    T.GroupOID = ReadCountedString(S, O);
    T.PublishingPath = ReadCountedString(S, O);
    T.ShareMode = S.ReadInteger();
    T.Organization = ReadCountedString(S, O);
    return T;
}

inline void WriteTask(TParamStream& S, const TTaskRecord& T)
{
    S.WriteString(T.Caption);
    S.WriteString(T.Name);
    S.WriteString(T.Society);
    S.WriteString(T.User);
    S.WriteDateTime(T.LastExecution);
    S.WriteString(T.Params);
    S.WriteString(T.DatabaseUrl);
    S.WriteString(T.LineOID);
    S.WriteString(T.ShareSociety);
    S.WriteString(T.AuthDirectory);
    S.WriteString(T.Group);
    S.WriteString(T.GroupOID);
    S.WriteString(T.PublishingPath);
    S.WriteInteger(T.ShareMode);
    S.WriteString(T.Organization);
}

inline TMessageRecord ReadMessage(TParamStream& S, TCountOffsets* O = nullptr)
{
    TMessageRecord M;
    M.When = S.ReadDateTime();
    M.Level = S.ReadInteger();
    M.Sender = ReadCountedString(S, O);
    M.Text = ReadCountedString(S, O);
    return M;
}

inline void WriteMessage(TParamStream& S, const TMessageRecord& M)
{
    S.WriteDateTime(M.When);
    S.WriteInteger(M.Level);
    S.WriteString(M.Sender);
    S.WriteString(M.Text);
}

// Reads a whole reply from the stream's position. The record count comes
// from the peer: records are read until it is reached or the stream fails.
template <class TRecord, class TReadRecord>
TListReply<TRecord> ReadListReply(TParamStream& S, TReadRecord ReadRecord, TCountOffsets* O = nullptr)
{
    TListReply<TRecord> Reply;
    Reply.Result = S.ReadInteger();
    if (Reply.Result < 0) {
        Reply.Error = ReadCountedString(S, O);
        return Reply;
    }
    if (O)
        O->push_back(S.Position());
    const std::uint32_t Count = S.ReadCardinal();
    for (std::uint32_t I = 0; I < Count; ++I)
        Reply.Records.push_back(ReadRecord(S, O));
    return Reply;
}

inline TListReply<TTaskRecord> ReadTasksReply(TParamStream& S, TCountOffsets* O = nullptr)
{
    return ReadListReply<TTaskRecord>(S, [](TParamStream& P, TCountOffsets* Q) { return ReadTask(P, Q); }, O);
}

inline TListReply<TMessageRecord> ReadMessagesReply(TParamStream& S, TCountOffsets* O = nullptr)
{
    return ReadListReply<TMessageRecord>(S, [](TParamStream& P, TCountOffsets* Q) { return ReadMessage(P, Q); }, O);
}
