#pragma once
// The 3D show window: the carrier shapes, lights, the rotation, the transition between photos,
// and the picture and music timers that play the running show.
#include <QWidget>

class TOmbrix1 : public QWidget {
    Q_OBJECT
public:
    explicit TOmbrix1(QWidget *parent = nullptr);

    void Form3DCreate();
    void Form3DShow();
    void Form3DCloseQuery(bool &canClose);
    void Form3DClose();

    QString HLDPATH;
    float HLDDEPTH = 10.0f;
    float HLDHEIGHT = 10.0f;
    float HLDWIDTH = 10.0f;
    int SHAPE_FLG = 0;
    bool SKIP_FLG = false;
    QString WKEFFECT;
    int PICTURE_CTN = 0;
    int CURPATH_CTN = 0;
    int MUSIC_CTN = 0;
    int MPLAY_CTN = 0;
    QString CURRENT_PATH;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
};

extern TOmbrix1 *Ombrix1;
