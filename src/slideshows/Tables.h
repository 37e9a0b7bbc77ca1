#pragma once
// Field lists of the photo table ("SlideShow.cds") and the music table ("SlideShowAud.cds").
// Fields are read and written by position: the order is the file format.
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

// The View tab's settings a photo row stores, from Object to BackLightClr.
struct PhotoLook {
    QString object;
    qint64 colour = 0;  // unsigned 32-bit ARGB, stored as both the back and the light colour
    double depth = 0, height = 0, width = 0;
    QString movement, easing;
    int moveTime = 0;
    QString backLight;  // "B", "L" or empty
};

// How a View tab list with no chosen entry reads.
enum class UnchosenList {
    Empty,  // as empty text
    Usual,  // as its usual entry (else its first), which is then shown chosen
};

// The View tab's settings as they are now; the back or light choice from its two buttons.
PhotoLook viewTabLook(UnchosenList unchosen);

// Writes the settings into the pending (appended or edited) row of the photo table.
void setPhotoLook(DataSet &photos, const PhotoLook &look);
