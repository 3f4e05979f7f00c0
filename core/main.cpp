// Program body: until the application core lands, a plain main window.
#include <QApplication>
#include <QMainWindow>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Korvi PDV"));
    w.setCentralWidget(new QLabel(QStringLiteral("Korvi PDV")));
    w.resize(800, 600);
    w.show();
    return app.exec();
}
