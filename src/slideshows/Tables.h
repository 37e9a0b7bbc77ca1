#pragma once
// The View tab's settings as a photo row stores them. The field lists of the photo and music
// tables are in player/ShowTables.h.
#include "platform/dataset/DataSet.h"
#include "player/ShowTables.h"

#include <QString>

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
