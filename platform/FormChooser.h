// The one shape of every dispatched operation (the CRC-16, the substitution,
// the decode pass): a table of its forms, fastest first, each with what it
// needs of the processor and the function that implements it. The last
// form needs nothing and stands in for any form a processor cannot run.
//
// Choose() is a pure function of the asked form and the processor's
// features, so the choice can be tested over made-up processors; Fastest()
// keeps the choice for this processor, made on the first call.
#pragma once

#include <array>
#include <cstddef>

#include "platform/ChosenOnce.h"
#include "platform/CpuFeatures.h"

namespace rvo::platform {

template <typename Form, typename Function>
struct DispatchedForm {
    Form form;
    bool (*runsOn)(const CpuFeatures&);
    Function function;
};

// Form has an enumerator Auto: the fastest form the processor runs.
template <typename Form, typename Function, std::size_t N>
class FormChooser {
public:
    using Entry = DispatchedForm<Form, Function>;

    constexpr explicit FormChooser(const std::array<Entry, N>& forms) : forms_(forms) {}
    FormChooser(const FormChooser&) = delete;
    FormChooser& operator=(const FormChooser&) = delete;

    // The form that runs when asked is asked for on a processor with cpu:
    // Auto is the first form the processor runs; any other form runs where
    // the processor has what it needs and gives way to the last one elsewhere.
    Form Choose(Form asked, const CpuFeatures& cpu) const {
        for (const Entry& entry : forms_)
            if ((asked == Form::Auto || entry.form == asked) && entry.runsOn(cpu))
                return entry.form;
        return forms_.back().form;
    }

    // Whether this processor runs asked (Auto always).
    bool Available(Form asked) const {
        return asked == Form::Auto || Choose(asked, GetCpuFeatures()) == asked;
    }

    // The function of the form that runs on this processor when asked is asked for.
    Function For(Form asked) {
        if (asked == Form::Auto)
            return Fastest();
        return FunctionOf(Choose(asked, GetCpuFeatures()));
    }

    Function Fastest() {
        return fastest_.Get([this] { return FunctionOf(Choose(Form::Auto, GetCpuFeatures())); });
    }

private:
    Function FunctionOf(Form form) const {
        for (const Entry& entry : forms_)
            if (entry.form == form)
                return entry.function;
        return forms_.back().function;
    }

    std::array<Entry, N> forms_;
    ChosenOnce<Function> fastest_;
};

}  // namespace rvo::platform
