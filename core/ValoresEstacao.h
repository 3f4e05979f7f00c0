#pragma once
// What the start-up learns about the station and the screens read: colours,
// logos, the station's folder and serial, the fiscal date and the logged-in
// profile. Screens take it through their constructors (as a const
// reference) instead of reading the data module.
#include <QDate>
#include <QString>

struct TValoresEstacao {
    QString vCorBase;
    QString vCorTexto;
    QString vCaminhoLogo;
    QString vCaminhoLogoEmp;
    int vTipoEmpresa = 0;
    QString vNomeEstacao;
    QString vCaminho;
    bool FIdentFID = false;
    QString FServidor;
    bool ServidorNfce = false;
    QString vPostoIP;
    QDate vDataECF;
    QString FSerie;
    // Profile of the logged-in operator; 0 before the first login.
    int xPerfil = 0;
    // The sale form's size, taken by the login dialog; 0 = as designed.
    int vLoginWidth = 0;
    int vLoginHeight = 0;
};
