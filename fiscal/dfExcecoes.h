#pragma once
// Exception families of the fiscal units; messages are Portuguese texts shown
// to the operator.
#include <QString>

#include <stdexcept>

namespace kv {

class EKvFiscalErro : public std::runtime_error {
public:
    explicit EKvFiscalErro(const QString& mensagem) : std::runtime_error(mensagem.toStdString()) {}
    QString Mensagem() const { return QString::fromUtf8(what()); }
};

// A field text that does not convert to the requested kind (bad date, ...).
class EConvertError : public EKvFiscalErro {
public:
    using EKvFiscalErro::EKvFiscalErro;
};

class EKvDFeException : public EKvFiscalErro {
public:
    using EKvFiscalErro::EKvFiscalErro;
};

class EKvNFeException : public EKvDFeException {
public:
    using EKvDFeException::EKvDFeException;
};

} // namespace kv
