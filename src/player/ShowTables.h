#pragma once
// Field lists of the photo table ("SlideShow.cds") and the music table ("SlideShowAud.cds").
// Fields are read and written by position: the order is the file format. The 3D window reads a
// photo's settings by these too, so they live with it, the lowest folder that reads them.
#include "platform/dataset/DataSet.h"

#include <QString>

namespace PhotoField {
enum {
    ID,
    SLSName,
    FilePath,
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
namespace MusicField {
enum { ID, SLSName, FilePath, Type, LastUpdated };
}

inline QList<FieldDef> photoTableFields() {
    return {
        {QStringLiteral("ID"), FieldType::AutoInc, 0},           {QStringLiteral("SLSName"), FieldType::String, 50},
        {QStringLiteral("FilePath"), FieldType::String, 200},    {QStringLiteral("TranTime"), FieldType::Integer, 0},
        {QStringLiteral("TranEffect"), FieldType::String, 25},   {QStringLiteral("Type"), FieldType::String, 10},
        {QStringLiteral("Object"), FieldType::String, 20},       {QStringLiteral("BackColor"), FieldType::LargeInt, 0},
        {QStringLiteral("LightColor"), FieldType::LargeInt, 0},  {QStringLiteral("ObjDepth"), FieldType::Float, 0},
        {QStringLiteral("ObjHeight"), FieldType::Float, 0},      {QStringLiteral("ObjWidth"), FieldType::Float, 0},
        {QStringLiteral("ObjMovemnt"), FieldType::String, 20},   {QStringLiteral("ObjMovemnt2"), FieldType::String, 20},
        {QStringLiteral("ObjMoveTime"), FieldType::Integer, 0},  {QStringLiteral("BackLightClr"), FieldType::String, 1},
        {QStringLiteral("LastUpdated"), FieldType::DateTime, 0}, {QStringLiteral("DateCreated"), FieldType::String, 27},
    };
}

inline QList<FieldDef> musicTableFields() {
    return {
        {QStringLiteral("ID"), FieldType::AutoInc, 0},          {QStringLiteral("SLSName"), FieldType::String, 50},
        {QStringLiteral("FilePath"), FieldType::String, 200},   {QStringLiteral("Type"), FieldType::String, 10},
        {QStringLiteral("LastUpdated"), FieldType::String, 27},
    };
}
