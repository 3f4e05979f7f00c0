#pragma once
// Owning list of the document model: items live as long as the list, keep
// their address while others are added, and are copied deeply with it.
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kv {

template <class T>
class TColecao {
public:
    TColecao() = default;
    TColecao(const TColecao& outra) { copiar(outra); }
    TColecao& operator=(const TColecao& outra)
    {
        if (this != &outra) {
            FItens.clear();
            copiar(outra);
        }
        return *this;
    }
    TColecao(TColecao&&) noexcept = default;
    TColecao& operator=(TColecao&&) noexcept = default;

    // Appends a new item with its defaults and returns it.
    T& New()
    {
        FItens.push_back(std::make_unique<T>());
        return *FItens.back();
    }
    T& Add() { return New(); }

    // Throws std::out_of_range outside 0..Count()-1.
    T& GetItem(int index) { return *FItens.at(verificar(index)); }
    const T& GetItem(int index) const { return *FItens.at(verificar(index)); }
    T& operator[](int index) { return GetItem(index); }
    const T& operator[](int index) const { return GetItem(index); }
    // Puts a copy of 'item' at index in place of the item there.
    void SetItem(int index, const T& item) { FItens.at(verificar(index)) = std::make_unique<T>(item); }

    int Count() const { return int(FItens.size()); }
    bool isEmpty() const { return FItens.empty(); }
    void Clear() { FItens.clear(); }

    template <class P, class R>
    class Iterador {
    public:
        explicit Iterador(P p) : FP(p) {}
        R& operator*() const { return **FP; }
        R* operator->() const { return FP->get(); }
        Iterador& operator++()
        {
            ++FP;
            return *this;
        }
        bool operator!=(const Iterador& o) const { return FP != o.FP; }
        bool operator==(const Iterador& o) const { return FP == o.FP; }

    private:
        P FP;
    };
    using iterator = Iterador<typename std::vector<std::unique_ptr<T>>::iterator, T>;
    using const_iterator = Iterador<typename std::vector<std::unique_ptr<T>>::const_iterator, const T>;
    iterator begin() { return iterator(FItens.begin()); }
    iterator end() { return iterator(FItens.end()); }
    const_iterator begin() const { return const_iterator(FItens.begin()); }
    const_iterator end() const { return const_iterator(FItens.end()); }

private:
    size_t verificar(int index) const
    {
        if (index < 0 || index >= Count())
            throw std::out_of_range(QStringLiteral("Índice fora dos limites (%1)").arg(index).toStdString());
        return size_t(index);
    }
    void copiar(const TColecao& outra)
    {
        FItens.reserve(outra.FItens.size());
        for (const auto& p : outra.FItens)
            FItens.push_back(std::make_unique<T>(*p));
    }

    std::vector<std::unique_ptr<T>> FItens;
};

} // namespace kv
