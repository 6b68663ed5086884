// Module ferrocat: the class library's exports.
