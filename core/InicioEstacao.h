#pragma once
// The start-up stages of the main data module, run behind the splash at
// fixed positions of its gauge.
#include <QString>

class Tdm;
class TdmAtualiza;
class TFormSplash;

class TInicioEstacao {
public:
    TInicioEstacao(Tdm& dm, TdmAtualiza* atualiza);

    // False when a stopping failure asked the program to end.
    bool DataModuleCreate();
    // Shows a stage text on the splash and keeps it in Tdm::TextosEtapa.
    void Etapa(const QString& texto);
    // The splash while the stages run; null otherwise.
    TFormSplash* Splash() const { return splash_; }

private:
    // The stage's message with the cause on the next line.
    bool PararComErro(const QString& mensagem, const QString& causa = {});
    bool ExecutarEtapa(int numero);
    bool EtapaConfiguracao();
    bool EtapaConexoes();
    void EtapaAtualizacao();
    bool EtapaValidacao();
    void EtapaTerminal();
    void EtapaTabelas();
    void EtapaIBPT();
    QString UFEmpresa() const;

    Tdm& dm_;
    TdmAtualiza* dmAtualiza_;
    TFormSplash* splash_ = nullptr;
};
