<?xml version="1.0"?>
<!-- A key whose value for each node holds the text of the whole document: on 2,000 nodes of 120 characters, 480 MB. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:key name="k" match="a" use="concat(/, @n)"/>
  <xsl:template match="/">
    <out><xsl:value-of select="count(key('k', 'none'))"/></out>
  </xsl:template>
</xsl:stylesheet>
