// ImageInfo: what inspect() returns, a record of the image facts.
#pragma once

#include <pybind11/pybind11.h>

#include "operations/ImageFacts.h"

namespace rvo::python {

struct ImageInfo {
    operations::ImageFacts facts;
};

}  // namespace rvo::python
