#pragma once
// Field list of the options record ("Options.cds"). Read and written by position.
#include "platform/dataset/DataSet.h"

namespace OptField {
enum {
    ID,
    StyleName,
    StartSLS,
    Dwnldfldrloc,
    TranEffSec,
    IPUserName,
    AutoRunSent,
    FrmEMailAddr,
    ToEMailAddr1,
    ToEMailAddr10 = ToEMailAddr1 + 9,
    FillEMailTo,
    WinLeft,
    WinTop,
    WinHeight,
    WinWidth,
    BoldType,
    AutoStart,
    NumEMails,
    DateCreated
};
}
static_assert(OptField::DateCreated == 26);

inline QList<FieldDef> optionsTableFields() {
    QList<FieldDef> f = {
        {QStringLiteral("ID"), FieldType::AutoInc, 0},
        {QStringLiteral("StyleName"), FieldType::String, 25},
        {QStringLiteral("StartSLS"), FieldType::String, 50},
        {QStringLiteral("Dwnldfldrloc"), FieldType::String, 200},
        {QStringLiteral("TranEffSec"), FieldType::Integer, 0},
        {QStringLiteral("IPUserName"), FieldType::String, 50},
        {QStringLiteral("AutoRunSent"), FieldType::Boolean, 0},
        {QStringLiteral("FrmEMailAddr"), FieldType::String, 100},
    };
    for (int i = 1; i <= 10; ++i)
        f.append({QStringLiteral("ToEMailAddr%1").arg(i), FieldType::String, 100});
    f.append({QStringLiteral("FillEMailTo"), FieldType::Boolean, 0});
    f.append({QStringLiteral("WinLeft"), FieldType::Integer, 0});
    f.append({QStringLiteral("WinTop"), FieldType::Integer, 0});
    f.append({QStringLiteral("WinHeight"), FieldType::Integer, 0});
    f.append({QStringLiteral("WinWidth"), FieldType::Integer, 0});
    f.append({QStringLiteral("BoldType"), FieldType::Boolean, 0});
    f.append({QStringLiteral("AutoStart"), FieldType::Boolean, 0});
    f.append({QStringLiteral("NumEMails"), FieldType::Integer, 0});
    f.append({QStringLiteral("DateCreated"), FieldType::String, 26});
    return f;
}
