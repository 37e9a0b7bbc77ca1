#pragma once
// Field lists of the two transfer tables a slide-show package carries. Fields are read and
// written by position: the order is the package's format, on both ends.
#include "platform/dataset/DataSet.h"
#include "slideshows/Tables.h"

// "Transfer2.cds": the short table.
namespace ShortField {
enum { ID, Name, Path, TranTime, TranEffect, Type, LastUpdated };
}
// "Transfer3.cds": the photo table's fields with Name and Path for SLSName and FilePath.
namespace FullField {
enum {
    ID,
    Name,
    Path,
    TranTime,
    TranEffect,
    Type,
    Object,
    BackColor,
    LightColor,
    ObjDepth,
    ObjHeight,
    ObjWidth,
    ObjMovemnt,
    ObjMovemnt2,
    ObjMoveTime,
    BackLightClr,
    LastUpdated,
    DateCreated
};
}

inline QList<FieldDef> shortTransferFields() {
    return {
        {QStringLiteral("ID"), FieldType::AutoInc, 0},          {QStringLiteral("Name"), FieldType::String, 50},
        {QStringLiteral("Path"), FieldType::String, 200},       {QStringLiteral("TranTime"), FieldType::String, 20},
        {QStringLiteral("TranEffect"), FieldType::String, 25},  {QStringLiteral("Type"), FieldType::String, 10},
        {QStringLiteral("LastUpdated"), FieldType::String, 27},
    };
}

inline QList<FieldDef> fullTransferFields() {
    QList<FieldDef> defs = photoTableFields();
    defs[FullField::Name].name = QStringLiteral("Name");
    defs[FullField::Path].name = QStringLiteral("Path");
    return defs;
}
