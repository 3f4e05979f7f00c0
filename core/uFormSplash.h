#pragma once
// Splash shown while the main data module runs its start-up stages.
#include <QDialog>

class QLabel;
class QProgressBar;
class QFrame;

class TFormSplash : public QDialog {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);

    // Reads the logo path and base colour the data module set before showing.
    void FormShow(const QString& caminhoLogo, const QString& corBase);

    QLabel* Image1;
    QLabel* Label3;
    QLabel* Label4;
    QProgressBar* GCont;
    QFrame* PanelTopo;
    QLabel* Label1;
    QFrame* panelLogo;
    QLabel* ImageLogo;
    QProgressBar* ProgressDownload;
};
